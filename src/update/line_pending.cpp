// Line mode's pending file.
#include "update/line_pending.h"

#include <filesystem>
#include <system_error>

#include "os/key_value_text.h"
#include "os/last_error.h"
#include "os/whole_file.h"
#include "support/ascii_case.h"

namespace {

constexpr const char* kKey = "Tfw";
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

}  // namespace

std::string FormatLinePending(const std::map<std::string, std::string>& entries) {
    std::string text;
    for (const auto& [location, firmware] : entries) text += "[" + location + "]\r\n" + kKey + "=" + firmware + "\r\n";
    return text;
}

bool ParseLinePending(const std::string& text, std::map<std::string, std::string>& entries, std::string& reason) {
    std::map<std::string, std::string> read;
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
                read[section];
                return true;
            case KeyValueLine::Kind::Entry:
                if (!inSection) {
                    reason = where + "an entry outside a section";
                    return false;
                }
                if (CompareIgnoringAsciiCase(line.name, kKey) == 0) read[section] = std::string(line.value);
                return true;
            case KeyValueLine::Kind::Malformed: break;
        }
        reason = where + "not a section or an entry";
        return false;
    });
    if (!whole) return false;
    // A section without its file names nothing to take up.
    for (auto it = read.begin(); it != read.end();) it = it->second.empty() ? read.erase(it) : std::next(it);
    entries = std::move(read);
    return true;
}

bool LinePendingFile::Read(std::map<std::string, std::string>& entries, std::string& reason) {
    std::lock_guard guard(lock_);
    return ReadLocked(entries, reason);
}

bool LinePendingFile::Record(const std::string& location, const std::string& firmwarePath, std::string& reason) {
    if (!Writable(location, true)) {
        reason = "the location \"" + location + "\" cannot be recorded in " + path_;
        return false;
    }
    if (!Writable(firmwarePath, false)) {
        reason = "the firmware path cannot be recorded in " + path_;
        return false;
    }
    std::lock_guard guard(lock_);
    std::map<std::string, std::string> entries;
    if (!ReadLocked(entries, reason)) return false;
    entries[location] = firmwarePath;
    if (!WriteLocked(entries, reason)) return false;
    std::map<std::string, std::string> back;
    if (!ReadLocked(back, reason)) return false;
    const auto found = back.find(location);
    if (found == back.end() || found->second != firmwarePath) {
        reason = path_ + ": the entry of " + location + " reads back as another file";
        return false;
    }
    return true;
}

bool LinePendingFile::Remove(const std::string& location, std::string& reason) {
    std::lock_guard guard(lock_);
    std::map<std::string, std::string> entries;
    if (!ReadLocked(entries, reason)) return false;
    if (entries.erase(location) == 0) return true;
    return WriteLocked(entries, reason);
}

bool LinePendingFile::ReadLocked(std::map<std::string, std::string>& entries, std::string& reason) {
    entries.clear();
    std::string text;
    switch (os::ReadWholeFile(path_, kMaxFileBytes, text)) {
        case os::FileRead::Done: break;
        case os::FileRead::Missing: return true;
        case os::FileRead::TooLarge: reason = path_ + ": larger than a pending file can be"; return false;
        case os::FileRead::NotRegular: reason = path_ + ": " + os::kNotRegularFileText; return false;
        case os::FileRead::Failed: reason = path_ + ": " + os::DescribeLastPlatformError(); return false;
    }
    if (ParseLinePending(text, entries, reason)) return true;
    reason = path_ + ": " + reason;
    return false;
}

bool LinePendingFile::WriteLocked(const std::map<std::string, std::string>& entries, std::string& reason) {
    if (entries.empty()) {
        std::error_code error;
        std::filesystem::remove(path_, error);
        if (!error) return true;
        reason = path_ + ": " + error.message();
        return false;
    }
    if (os::WriteWholeFile(path_, FormatLinePending(entries), os::kReadableFile)) return true;
    reason = path_ + ": " + os::DescribeLastPlatformError();
    return false;
}
