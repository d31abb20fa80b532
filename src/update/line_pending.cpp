// Line mode's pending file.
#include "update/line_pending.h"
#include "support/utf8_path.h"

#include <filesystem>
#include <system_error>

#include "os/key_value_text.h"
#include "os/last_error.h"
#include "os/whole_file.h"
#include "support/ascii_case.h"

namespace {

constexpr const char* kKey = "Tfw";
constexpr const char* kSerialKey = "Serial";
constexpr const char* kModelKey = "Model";
constexpr const char* kSha256Key = "Sha256";
// A station has a few dozen controllers; the bound keeps a planted file
// from costing memory.
constexpr size_t kMaxFileBytes = 1 << 20;

bool Writable(const std::string& text, bool isLocation) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t')
        return false;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (isLocation && (c == '[' || c == ']')) return false;
    }
    return true;
}

// Why `entry` cannot be written into `path`; empty when it can.
std::string Unwritable(const PendingEntry& entry, const std::string& path) {
    if (!Writable(entry.location, true)) return "the location \"" + entry.location + "\" cannot be recorded in " + path;
    if (!Writable(entry.firmware, false)) return "the firmware path cannot be recorded in " + path;
    if (!entry.serial.empty() && !Writable(entry.serial, false))
        return "the serial number of " + entry.location + " cannot be recorded in " + path;
    if (!entry.model.empty() && !Writable(entry.model, false))
        return "the model of " + entry.location + " cannot be recorded in " + path;
    return {};
}

// The entry's value of key `name`; null for a key this file does not use.
std::string* ValueOf(PendingEntry& entry, std::string_view name) {
    if (CompareIgnoringAsciiCase(name, kKey) == 0) return &entry.firmware;
    if (CompareIgnoringAsciiCase(name, kSerialKey) == 0) return &entry.serial;
    if (CompareIgnoringAsciiCase(name, kModelKey) == 0) return &entry.model;
    if (CompareIgnoringAsciiCase(name, kSha256Key) == 0) return &entry.sha256;
    return nullptr;
}

}  // namespace

std::string FormatLinePending(const LinePendingEntries& entries) {
    std::string text;
    for (const auto& [location, entry] : entries) {
        text += "[" + location + "]\r\n" + kKey + "=" + entry.firmware + "\r\n";
        if (!entry.serial.empty()) text += std::string(kSerialKey) + "=" + entry.serial + "\r\n";
        if (!entry.model.empty()) text += std::string(kModelKey) + "=" + entry.model + "\r\n";
        if (!entry.sha256.empty()) text += std::string(kSha256Key) + "=" + entry.sha256 + "\r\n";
    }
    return text;
}

bool ParseLinePending(const std::string& text, LinePendingEntries& entries, std::string& reason) {
    LinePendingEntries read;
    std::string section;
    bool inSection = false;
    const KeyValueSyntax syntax{.trim = true, .lineComment = ";#", .inlineComment = 0};
    const bool whole = ForEachKeyValueLine(text, syntax, [&](const KeyValueLine& line) {
        const std::string where = "line " + std::to_string(line.number) + ": ";
        switch (line.kind) {
            case KeyValueLine::Kind::Section:
                section = std::string(line.name);
                inSection = true;
                if (read.count(section) != 0 || section.empty()) {
                    reason = where + "section [" + section + "] is there twice or has no name";
                    return false;
                }
                read[section].location = section;
                return true;
            case KeyValueLine::Kind::Entry:
                if (!inSection) {
                    reason = where + "an entry outside a section";
                    return false;
                }
                if (std::string* value = ValueOf(read[section], line.name)) *value = std::string(line.value);
                return true;
            case KeyValueLine::Kind::Malformed: break;
        }
        reason = where + "not a section or an entry";
        return false;
    });
    if (!whole) return false;
    // A section without its file names nothing to take up.
    for (auto it = read.begin(); it != read.end();) it = it->second.firmware.empty() ? read.erase(it) : std::next(it);
    entries = std::move(read);
    return true;
}

std::map<std::string, std::string> PendingFirmwareByLocation(const LinePendingEntries& entries) {
    std::map<std::string, std::string> firmware;
    for (const auto& [location, entry] : entries) firmware[location] = entry.firmware;
    return firmware;
}

bool LinePendingFile::Read(LinePendingEntries& entries, std::string& reason) {
    std::lock_guard guard(lock_);
    return ReadLocked(entries, reason);
}

bool LinePendingFile::Read(std::vector<PendingEntry>& entries, std::string& reason) {
    entries.clear();
    LinePendingEntries read;
    if (!Read(read, reason)) return false;
    for (auto& [location, entry] : read) entries.push_back(std::move(entry));
    return true;
}

bool LinePendingFile::Record(const PendingEntry& entry, std::string& reason) {
    reason = Unwritable(entry, path_);
    if (!reason.empty()) return false;
    std::lock_guard guard(lock_);
    LinePendingEntries entries;
    if (!ReadLocked(entries, reason)) return false;
    PendingEntry recorded = entry;
    if (const auto before = entries.find(entry.location); before != entries.end()) {
        if (recorded.serial.empty()) recorded.serial = before->second.serial;
        if (recorded.model.empty()) recorded.model = before->second.model;
    }
    entries[entry.location] = recorded;
    if (!WriteLocked(entries, reason)) return false;
    LinePendingEntries back;
    if (!ReadLocked(back, reason)) return false;
    const auto found = back.find(entry.location);
    if (found == back.end() || found->second != recorded) {
        reason = path_ + ": the entry of " + entry.location + " reads back as another";
        return false;
    }
    return true;
}

bool LinePendingFile::Remove(const std::string& location, std::string& reason) {
    std::lock_guard guard(lock_);
    LinePendingEntries entries;
    if (!ReadLocked(entries, reason)) return false;
    if (entries.erase(location) == 0) return true;
    return WriteLocked(entries, reason);
}

bool LinePendingFile::ReadLocked(LinePendingEntries& entries, std::string& reason) {
    entries.clear();
    std::string text;
    switch (os::ReadWholeFile(path_, kMaxFileBytes, text)) {
        case os::FileRead::Done: break;
        case os::FileRead::Missing: return true;
        case os::FileRead::TooLarge: reason = path_ + ": larger than a pending file can be"; return false;
        case os::FileRead::NotRegular: reason = path_ + ": " + os::kNotRegularFileText; return false;
        case os::FileRead::Failed:
            reason = path_ + ": cannot read the file: " + os::DescribeLastPlatformError();
            return false;
    }
    if (ParseLinePending(text, entries, reason)) return true;
    reason = path_ + ": " + reason;
    return false;
}

bool LinePendingFile::WriteLocked(const LinePendingEntries& entries, std::string& reason) {
    if (entries.empty()) {
        std::error_code error;
        std::filesystem::remove(Utf8ToPath(path_), error);
        if (!error) return true;
        reason = path_ + ": " + error.message();
        return false;
    }
    if (os::WriteWholeFile(path_, FormatLinePending(entries), os::kReadableFile)) return true;
    reason = path_ + ": cannot write the file: " + os::DescribeLastPlatformError();
    return false;
}
