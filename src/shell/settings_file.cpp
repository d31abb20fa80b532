// The settings file's place, its entry and this process's memory of it.
#include "shell/settings_file.h"
#include "support/utf8_path.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "shell/shell_state.h"
#include "os/last_error.h"
#include "os/private_profile.h"

namespace {

// What this process knows of the entry: nothing (the file decides), or the
// entry it wrote, or that it deleted the entry (empty texts).
std::mutex ownEntryLock;
std::optional<PendingUpdate> ownEntry;

void Remember(std::optional<PendingUpdate> entry) {
    std::lock_guard guard(ownEntryLock);
    ownEntry = std::move(entry);
}

// The reader trims blanks and takes off one pair of matching quotes.
std::string EntryText(const std::string& value) {
    if (value.empty()) return value;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const char first = value.front(), last = value.back();
    const bool quoted = value.size() >= 2 && (first == '"' || first == '\'') && last == first;
    if (blank(first) || blank(last) || quoted) return "\"" + value + "\"";
    return value;
}

std::string ReadKey(const char* key) {
    char value[kShellPathSize];
    os::ReadProfileString(SettingsFilePath.Get().c_str(), kSettingsSection, key, "", value, sizeof value);
    return value;
}

PendingUpdate ReadEntry() {
    return PendingUpdate{ReadKey(kSettingsKey), ReadKey(kSettingsLocationKey), ReadKey(kSettingsSha256Key)};
}

// Writes `value` under `key` and reads it back.
bool WriteKey(const std::string& settings, const char* key, const std::string& value, std::string& reason) {
    if (!os::WriteProfileString(settings.c_str(), kSettingsSection, key, EntryText(value).c_str())) {
        reason = settings + ": " + os::DescribeLastPlatformError();
        return false;
    }
    if (ReadKey(key) != value) {
        reason = settings + ": the entry " + key + " reads back as another value";
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& settings, std::string& reason) {
    std::error_code error;
    std::filesystem::remove(Utf8ToPath(settings), error);
    if (!error) return true;
    reason = settings + ": " + error.message();
    return false;
}

}  // namespace

bool BuildSettingsFilePath() {
    const std::string path = os::SettingsFileLocation(kSettingsFileName);
    SettingsFilePath.Clear();
    if (path.empty() || !ShellPath::Fits(path)) return false;
    SettingsFilePath.Set(path);
    return true;
}

PendingUpdate ReadPendingUpdate() {
    {
        std::lock_guard guard(ownEntryLock);
        if (ownEntry) return *ownEntry;
    }
    return ReadEntry();
}

std::string ReadPendingFirmware() { return ReadPendingUpdate().firmware; }

bool WritePendingFirmware(const std::string& firmwarePath, const std::string& location, std::string& reason,
                          const std::string& sha256) {
    Remember(std::nullopt);
    const std::string settings = SettingsFilePath.Get();
    if (settings.empty()) {
        const std::string why = os::StateFolderProblem();
        reason = "there is no place for the settings file" + (why.empty() ? std::string() : ": " + why);
        return false;
    }
    if (firmwarePath.empty() || !ShellPath::Fits(firmwarePath) || !ShellPath::Fits(location)) {
        reason = "the firmware path does not fit the settings file";
        return false;
    }
    if (!RemoveFile(settings, reason)) return false;
    if (!location.empty() && !WriteKey(settings, kSettingsLocationKey, location, reason)) return false;
    if (!sha256.empty() && !WriteKey(settings, kSettingsSha256Key, sha256, reason)) return false;
    if (!WriteKey(settings, kSettingsKey, firmwarePath, reason)) return false;
    Remember(PendingUpdate{firmwarePath, location, sha256});
    return true;
}

bool DropPendingFirmware(std::string& reason) {
    const std::string location = ReadPendingUpdate().location;
    Remember(PendingUpdate{});
    const std::string settings = SettingsFilePath.Get();
    if (settings.empty()) return true;
    if (!RemoveFile(settings, reason)) return false;
    if (location.empty()) return true;
    if (!WriteKey(settings, kSettingsLocationKey, location, reason)) return false;
    Remember(PendingUpdate{{}, location, {}});
    return true;
}

bool DeleteSettingsFile(std::string& reason) {
    Remember(PendingUpdate{});
    const std::string settings = SettingsFilePath.Get();
    if (settings.empty()) return true;
    return RemoveFile(settings, reason);
}

void ForgetPendingFirmware() { Remember(std::nullopt); }

std::string SettingsPendingStore::Where() const { return SettingsFilePath.Get(); }

bool SettingsPendingStore::Read(std::vector<PendingEntry>& entries, std::string& reason) {
    reason.clear();
    entries.clear();
    const PendingUpdate pending = ReadPendingUpdate();
    if (!pending.firmware.empty())
        entries.push_back(PendingEntry(pending.location, pending.firmware, {}, {}, pending.sha256));
    return true;
}

bool SettingsPendingStore::Record(const PendingEntry& entry, std::string& reason) {
    return WritePendingFirmware(entry.firmware, entry.location, reason, entry.sha256);
}

bool SettingsPendingStore::Remove(const std::string& location, std::string& reason) {
    if (location.empty() || ReadPendingUpdate().location != location) return true;
    return DeleteSettingsFile(reason);
}
