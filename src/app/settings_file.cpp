// The settings file's place, its one entry and this process's memory of it.
#include "app/settings_file.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "app/shell_state.h"
#include "os/last_error.h"
#include "os/private_profile.h"

namespace {

// What this process knows of the entry: nothing (the file decides), or the
// path it wrote, or that it deleted the entry (an empty path).
std::mutex ownEntryLock;
std::optional<std::string> ownEntry;

void Remember(std::optional<std::string> entry) {
    std::lock_guard guard(ownEntryLock);
    ownEntry = std::move(entry);
}

// The reader trims blanks and takes off one pair of matching quotes.
std::string EntryText(const std::string& value) {
    if (value.empty()) return value;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const char first = value.front(), last = value.back();
    const bool quoted = value.size() >= 2 && (first == '"' || first == '\'') && last == first;
    // The added pair is the one the reader takes off: a value "a" with its own quotes is stored as
    // ""a"" and reads back as "a". A single quote character alone is no pair and stays as it is.
    if (blank(first) || blank(last) || quoted) return "\"" + value + "\"";
    return value;
}

std::string ReadEntry() {
    char value[kShellPathSize];
    os::ReadProfileString(SettingsFilePath.Get().c_str(), kSettingsSection, kSettingsKey, "", value, sizeof value);
    return value;
}

}  // namespace

bool BuildSettingsFilePath() {
    const std::string path = os::SettingsFileLocation(kSettingsFileName);
    // Cleared before the checks, so that a failure leaves no earlier path behind.
    SettingsFilePath.Clear();
    if (path.empty() || !ShellPath::Fits(path)) return false;
    SettingsFilePath.Set(path);
    return true;
}

std::string ReadPendingFirmware() {
    {
        std::lock_guard guard(ownEntryLock);
        if (ownEntry) return *ownEntry;
    }
    return ReadEntry();
}

bool WritePendingFirmware(const std::string& firmwarePath, std::string& reason) {
    Remember(std::nullopt);
    const std::string settings = SettingsFilePath.Get();
    if (settings.empty()) {
        reason = "there is no place for the settings file";
        return false;
    }
    if (firmwarePath.empty() || !ShellPath::Fits(firmwarePath)) {
        reason = "the firmware path does not fit the settings file";
        return false;
    }
    if (!os::WriteProfileString(settings.c_str(), kSettingsSection, kSettingsKey, EntryText(firmwarePath).c_str())) {
        reason = settings + ": " + os::DescribeLastPlatformError();
        return false;
    }
    if (ReadEntry() != firmwarePath) {
        reason = settings + ": the entry reads back as another file";
        return false;
    }
    Remember(firmwarePath);
    return true;
}

bool DeleteSettingsFile(std::string& reason) {
    Remember(std::string());
    const std::string settings = SettingsFilePath.Get();
    if (settings.empty()) return true;
    std::error_code error;
    std::filesystem::remove(settings, error);
    if (!error) return true;
    reason = settings + ": " + error.message();
    return false;
}

void ForgetPendingFirmware() { Remember(std::nullopt); }
