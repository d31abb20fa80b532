// The server settings in a file that only its owner may read: lines of
// "key=value" with the keys server, port, user and password. The value runs
// to the end of its line unchanged, so a password may hold blanks and "=".
// A new file is written whole (os/whole_file.h) under a temporary name created
// with mode 0600 and renamed over the old one, so the password is never
// readable by others, not even for a moment, and a failed write leaves the old
// settings whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "internet/ftp_settings.h"
#include "os/last_error.h"
#include "os/whole_file.h"
#include "os/key_value_text.h"
#include "support/number_text.h"

namespace {

constexpr const char* kDefaultFolder = "/etc/brimlo";
constexpr const char* kFolderVariable = "BRIMLO_FTP_SETTINGS_DIR";
constexpr const char* kFileName = "ftp-server.conf";
constexpr off_t kMaxFileSize = 4096;

class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int descriptor) : fd(descriptor) {}
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ~ScopedDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int Get() const { return fd; }

private:
    const int fd;
};

bool FolderIsOverridden() {
    const char* folder = std::getenv(kFolderVariable);
    return folder != nullptr && folder[0] != '\0';
}

std::string Folder() { return FolderIsOverridden() ? std::getenv(kFolderVariable) : kDefaultFolder; }

// "WHAT: TEXT (CALL failed, CODE)" for the errno of the failed `call`.
std::string SystemError(const std::string& what, const char* call) {
    return what + ": " + os::DescribePlatformError(os::PlatformError{call, errno, {}});
}

// Checks who may read the open file. Only root may read the settings in the
// system folder; elsewhere the file's owner, whoever it is.
bool CheckAccess(int fd, const std::string& path, std::string& error) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = SystemError(path, "fstat");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = path + " may be read or changed by group or others; it holds the FTP password and must be "
                       "readable by its owner only (chmod 600 " + path + ")";
        return false;
    }
    if (!FolderIsOverridden() && status.st_uid != 0) {
        error = path + " must be owned by root";
        return false;
    }
    if (status.st_size > kMaxFileSize) {
        error = path + " is larger than " + std::to_string(kMaxFileSize) + " bytes";
        return false;
    }
    return true;
}

// Reads the file already opened and checked by CheckAccess: the checks and the
// read must see the same file, so this reads the descriptor rather than a
// path as os::ReadWholeFile does. False, with the system's words in `error`,
// when a read fails; false with `error` empty when the file grows past the
// bound.
bool ReadAll(int fd, std::string& text, std::string& error) {
    char buffer[1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = os::DescribePlatformError(os::PlatformError{"read", errno, {}});
            return false;
        }
        if (count == 0) return true;
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > static_cast<size_t>(kMaxFileSize)) return false;
    }
}

// Takes one "key=value" line; keys and values are taken as they stand (a
// password may begin or end with a blank). Messages name the line and the
// key, never a value.
bool TakeLine(const KeyValueLine& line, const std::string& path, FtpSettings& settings, std::string& error) {
    const std::string where = path + " line " + std::to_string(line.number);
    if (line.kind != KeyValueLine::Kind::Entry) {
        error = where + ": expected key=value";
        return false;
    }
    const std::string_view key = line.name;
    const std::string_view value = line.value;
    if (key == "server") {
        settings.server = value;
    } else if (key == "user") {
        settings.userName = value;
    } else if (key == "password") {
        settings.password = value;
    } else if (key == "port") {
        uint64_t port = 0;
        if (!ParseUnsignedNumber(value, 65535, port) || port == 0) {
            error = where + ": the port must be a number from 1 to 65535";
            return false;
        }
        settings.port = static_cast<uint16_t>(port);
    } else {
        error = where + ": unknown setting \"" + std::string(key) + "\"";
        return false;
    }
    return true;
}

}  // namespace

std::string FtpSettingsLocation() { return Folder() + "/" + kFileName; }

bool LoadFtpSettings(FtpSettings& settings, std::string& error) {
    const std::string path = FtpSettingsLocation();
    ScopedDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0) {
        error = errno == ENOENT ? "no FTP settings: " + path + " does not exist (write it with brimlo-cli ftp-config)"
                                : SystemError(path, "open");
        return false;
    }
    if (!CheckAccess(file.Get(), path, error)) return false;
    std::string text;
    std::string why;
    if (!ReadAll(file.Get(), text, why)) {
        error = path + ": cannot be read whole" + (why.empty() ? "" : ": " + why);
        return false;
    }

    FtpSettings read;
    const KeyValueSyntax syntax{false, "#", 0};
    if (!ForEachKeyValueLine(text, syntax, [&](const KeyValueLine& line) { return TakeLine(line, path, read, error); }))
        return false;
    if (!CheckFtpSettings(read, error)) {
        error = path + ": " + error;
        return false;
    }
    settings = read;
    return true;
}

bool SaveFtpSettings(const FtpSettings& settings, std::string& error) {
    if (!CheckFtpSettings(settings, error)) return false;
    const std::string folder = Folder();
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        error = SystemError(folder, "mkdir");
        return false;
    }
    const std::string path = FtpSettingsLocation();
    const std::string text = "server=" + settings.server + "\nport=" + std::to_string(settings.port) +
                             "\nuser=" + settings.userName + "\npassword=" + settings.password + "\n";
    if (!os::WriteWholeFile(path, text, os::kOwnerOnlyFile)) {
        error = path + ": cannot write the file: " + os::DescribeLastPlatformError();
        return false;
    }
    return true;
}
