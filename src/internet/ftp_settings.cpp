// The checks every stored or loaded set of server settings passes.
#include "internet/ftp_settings.h"

#include <string_view>

#include "internet/ftp_client.h"

namespace {

// True for bytes 0x00 to 0x1F and for 0x7F. A line break in a password, for example, would split
// its "password=" line in the Linux settings file.
bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20; unsigned, it passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

bool IsServerCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':' || c == '[' || c == ']';
}

}  // namespace

bool CheckFtpSettings(const FtpSettings& settings, std::string& error) {
    if (settings.server.empty()) {
        error = "no FTP server is set";
        return false;
    }
    for (const char c : settings.server) {
        if (!IsServerCharacter(c)) {
            error = "the FTP server \"" + settings.server + "\" is not a host name or address";
            return false;
        }
    }
    // One byte stays free for the terminating zero: 259 characters pass, 260 fail.
    if (settings.server.size() >= kFtpTextSize) {
        error = "the FTP server name is longer than " + std::to_string(kFtpTextSize - 1) + " characters";
        return false;
    }
    if (settings.port == 0) {
        error = "the FTP port must lie in 1..65535";
        return false;
    }
    if (settings.userName.empty() || settings.userName.size() >= kFtpTextSize || HasControlCharacter(settings.userName)) {
        error = "the FTP user name must be 1 to " + std::to_string(kFtpTextSize - 1) +
                " characters without control characters";
        return false;
    }
    // Unlike the user name, the password may be empty.
    if (settings.password.size() >= kFtpTextSize || HasControlCharacter(settings.password)) {
        error = "the FTP password must be at most " + std::to_string(kFtpTextSize - 1) +
                " characters without control characters";
        return false;
    }
    return true;
}
