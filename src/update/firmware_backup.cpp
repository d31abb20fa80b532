// HEX files of a device's firmware: the output of read, and backups.
#include "update/firmware_backup.h"
#include "support/utf8_path.h"

#include <filesystem>
#include <system_error>

#include "firmware/device_firmware_hex.h"
#include "os/last_error.h"
#include "update/update_history.h"

namespace {

// The system's words for its last failure, and the call's own report:
// "Permission denied (open failed, 13)".
std::string SystemReason() { return os::DescribeLastPlatformError(); }

// Why `path`'s file cannot be created, as far as the folder tells: empty
// when the folder is there and nothing stands in the way.
std::string FolderProblem(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string shown = PathToUtf8Text(folder);
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) return "the folder " + shown + " does not exist";
    if (!std::filesystem::is_directory(status)) return shown + " is not a folder";
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return "a folder stands at that name";
    return "";
}

bool Kept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

bool FirmwareHexFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (const std::string problem = FolderProblem(Utf8ToPath(path)); !problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    if (writer_.Open(path, os::kReadableFile)) return true;
    error = path + ": cannot write the file there: " + SystemReason();
    return false;
}

bool FirmwareHexFile::Commit(const DeviceFirmware& firmware, std::string& error) {
    std::string text;
    if (!writer_.IsOpen()) {
        error = path_ + ": the file is not open";
        return false;
    }
    if (!DeviceFirmwareHex(firmware, text)) {
        writer_.Discard();
        error = path_ + ": the device's regions lie beyond the addresses of a HEX file";
        return false;
    }
    if (writer_.Append(text) && writer_.Commit()) return true;
    error = path_ + ": cannot write the file: " + SystemReason();
    return false;
}

std::string BackupFileName(const std::string& serial, const std::string& location,
                           std::chrono::system_clock::time_point when) {
    std::string name = !serial.empty() ? serial : !location.empty() ? location : "controller";
    for (char& c : name) {
        if (!Kept(c)) c = '_';
    }
    if (name[0] == '.') name[0] = '_';
    // The history's time, "2026-12-19T03:04:05Z", without its separators.
    std::string stamp;
    for (const char c : HistoryTime(when)) {
        if (c != '-' && c != ':') stamp += c;
    }
    return name + "-" + stamp + ".hex";
}

bool CheckBackupFolder(const std::string& folder, std::string& error) {
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(Utf8ToPath(folder), failure);
    if (!std::filesystem::exists(status)) {
        error = "the backup folder " + folder + " does not exist";
        return false;
    }
    if (!std::filesystem::is_directory(status)) {
        error = "the backup folder " + folder + " is not a folder";
        return false;
    }
    os::WholeFileWriter probe;
    const std::string probePath = PathToUtf8Text(Utf8ToPath(folder) / ".brimlo-backup-check");
    if (!probe.Open(probePath, os::kReadableFile)) {
        error = "cannot write in the backup folder " + folder + ": " + SystemReason();
        return false;
    }
    probe.Discard();
    return true;
}

bool WriteFirmwareBackup(const std::string& folder, const std::string& serial, const std::string& location,
                         std::chrono::system_clock::time_point when, const DeviceFirmware& firmware,
                         std::string& path, std::string& error) {
    path = PathToUtf8Text(Utf8ToPath(folder) / BackupFileName(serial, location, when));
    FirmwareHexFile file;
    if (file.Open(path, error) && file.Commit(firmware, error)) return true;
    path.clear();
    return false;
}
