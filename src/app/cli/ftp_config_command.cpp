// brimlo-cli ftp-config: writes or shows the firmware server settings of this
// installation. The password is read as one line from standard input, so it
// never stands on a command line where other users could see it; typed on a
// terminal it is not echoed, and it is never printed.
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "internet/ftp_settings.h"
#include "os/secret_line.h"

namespace {

constexpr const char* kUsage =
    "ftp-config --server HOST [--port N] --user NAME  (the password as one line on standard input)\n"
    "       brimlo-cli ftp-config --show";

int Show() {
    FtpSettings settings;
    std::string error;
    if (!LoadFtpSettings(settings, error)) return Fail(error);
    std::printf("settings: %s\nserver: %s\nport: %u\nuser: %s\npassword: %s\n", FtpSettingsLocation().c_str(),
                settings.server.c_str(), static_cast<unsigned>(settings.port), settings.userName.c_str(),
                settings.password.empty() ? "empty" : "set");
    return kExitSuccess;
}

}  // namespace

int RunFtpConfig(const Arguments& arguments) {
    if (arguments.size() == 1 && arguments[0] == "--show") return Show();

    FtpSettings settings;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--password")
            return Fail("the password is read from standard input, never from the command line");
        if (i + 1 == arguments.size()) return Usage(kUsage);
        const std::string& value = arguments[++i];
        if (option == "--server") {
            settings.server = value;
        } else if (option == "--user") {
            settings.userName = value;
        } else if (option == "--port") {
            uint32_t port = 0;
            if (!ParseNumber(value, port) || port == 0 || port > 65535) return Fail("--port takes a number from 1 to 65535");
            settings.port = static_cast<uint16_t>(port);
        } else {
            return Usage(kUsage);
        }
    }
    if (settings.server.empty() || settings.userName.empty()) return Usage(kUsage);

    std::string error;
    // Check the rest before waiting for the password.
    if (!CheckFtpSettings(settings, error)) return Fail(error);
    if (!os::ReadSecretLine("FTP password: ", settings.password)) return Fail("no password on standard input (give it as one line)");
    if (!SaveFtpSettings(settings, error)) return Fail(error);
    std::printf("FTP settings written to %s\n", FtpSettingsLocation().c_str());
    return kExitSuccess;
}
