// The update history's lines: written with one append each, read back with
// every line that holds no record counted and left out.
#include "update/update_history.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "os/append_line.h"
#include "os/last_error.h"
#include "os/private_profile.h"
#include "os/whole_file.h"
#include "support/latin1_text.h"
#include "firmware/checked_firmware.h"
#include "support/sha256.h"

namespace {

constexpr size_t kMaxHistoryBytes = 64u * 1024u * 1024u;

std::optional<HistoryAction> ActionNamed(const std::string& name) {
    for (const HistoryAction action : {HistoryAction::Update, HistoryAction::Verify}) {
        if (name == HistoryActionName(action)) return action;
    }
    return std::nullopt;
}

// The exit code of an outcome this program names; null for another word.
nlohmann::ordered_json ExitCodeValue(const std::string& name) {
    Outcome outcome;
    return OutcomeNamed(name, outcome) ? nlohmann::ordered_json(OutcomeExitCode(outcome)) : nlohmann::ordered_json();
}

nlohmann::ordered_json TextValue(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(Latin1ToUtf8(text));
}

// The text under `key`: false when the value is there and is neither a
// text of Latin-1 characters nor null.
bool ReadText(const nlohmann::json& object, const char* key, std::string& text) {
    text.clear();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    return found->is_string() && Utf8ToLatin1(found->get_ref<const std::string&>(), text);
}

// A file name under `key`: the UTF-8 as it is (PathToUtf8 wrote it so);
// false when the value is there and is neither a text nor null.
bool ReadPath(const nlohmann::json& object, const char* key, std::string& path) {
    path.clear();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    path = found->get<std::string>();
    return true;
}

// A file name as the history writes it: null when empty.
nlohmann::ordered_json PathValue(const std::string& path) {
    return path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(PathToUtf8(path));
}

// The record on one line; false when the line holds none: no JSON object,
// or a key of the record with a value of another kind. Keys the record does
// not know are left alone.
bool ParseHistoryLine(std::string_view line, HistoryRecord& record) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object()) return false;
    std::string action;
    if (!ReadText(object, "action", action)) return false;
    const std::optional<HistoryAction> named = ActionNamed(action);
    const auto seconds = object.find("seconds");
    if (!named || seconds == object.end() || !seconds->is_number()) return false;
    record.action = *named;
    record.seconds = seconds->get<double>();
    const std::pair<const char*, std::string HistoryRecord::*> texts[] = {
        {"time", &HistoryRecord::time},
        {"location", &HistoryRecord::location},
        {"serial", &HistoryRecord::serial},
        {"model", &HistoryRecord::model},
        {"path", &HistoryRecord::path},
        {"oldVersion", &HistoryRecord::oldVersion},
        {"newVersion", &HistoryRecord::newVersion},
        {"sha256", &HistoryRecord::fileSha256},
        {"outcome", &HistoryRecord::outcome},
    };
    for (const auto& [key, member] : texts) {
        if (!ReadText(object, key, record.*member)) return false;
    }
    if (const auto notWritten = object.find("notWritten");
        notWritten != object.end() && notWritten->is_number_unsigned())
        record.notWritten = notWritten->get<uint64_t>();
    return ReadPath(object, "file", record.file) && ReadPath(object, "backup", record.backup);
}

}  // namespace

const char* HistoryActionName(HistoryAction action) { return action == HistoryAction::Verify ? "verify" : "update"; }

std::string HistoryTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto second = floor<seconds>(when);
    const auto day = floor<days>(second);
    const year_month_day date(day);
    const hh_mm_ss clock(second - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string FileSha256(const std::string& path) {
    // Read as a firmware file is read: a FIFO or a device at the name is
    // refused at once rather than waited for.
    std::string bytes;
    if (ReadFirmwareBytes(path, bytes) != FirmwareFault::None) return "";
    return Sha256Hex(bytes);
}

std::string HistoryFilePath() { return os::SettingsFileLocation(kHistoryFileName); }

std::string HistoryLine(const HistoryRecord& record) {
    const double seconds = std::isfinite(record.seconds) && record.seconds > 0 ? record.seconds : 0.0;
    // In this order, so that a person reading the file sees the time first.
    nlohmann::ordered_json object = {
        {"time", TextValue(record.time)},
        {"action", HistoryActionName(record.action)},
        {"location", TextValue(record.location)},
        {"serial", TextValue(record.serial)},
        {"model", TextValue(record.model)},
        {"path", TextValue(record.path)},
        {"version", TextValue(record.newVersion.empty() ? record.oldVersion : record.newVersion)},
        {"oldVersion", TextValue(record.oldVersion)},
        {"newVersion", TextValue(record.newVersion)},
        {"file", PathValue(record.file)},
        {"sha256", TextValue(record.fileSha256)},
    };
    // Only a run that saved a backup names one: the lines of every other
    // run keep the keys they always had.
    if (!record.backup.empty()) object["backup"] = PathValue(record.backup);
    object["notWritten"] = record.notWritten ? nlohmann::ordered_json(*record.notWritten) : nlohmann::ordered_json();
    object["outcome"] = TextValue(record.outcome);
    object["exitCode"] = ExitCodeValue(record.outcome);
    object["seconds"] = seconds;
    object["schema"] = kJsonSchema;
    // Every text went through Latin1ToUtf8, so the replacement never has to
    // act; it keeps dump() from throwing all the same.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool AppendHistory(const HistoryRecord& record, std::string& warning) {
    return AppendHistoryTo(HistoryFilePath(), record, warning);
}

bool AppendHistoryTo(const std::string& path, const HistoryRecord& record, std::string& warning) {
    warning.clear();
    if (path.empty()) {
        const std::string why = os::StateFolderProblem();
        warning = "the update history was not written: " + (why.empty() ? std::string("there is no state folder") : why);
        return false;
    }
    if (os::AppendLine(path, HistoryLine(record), os::kReadableFile)) return true;
    warning = "the update history was not written: " + path + ": cannot write the file: " +
              os::DescribeLastPlatformError();
    return false;
}

bool ReadHistory(const std::string& path, History& history, std::string& error) {
    history = History{};
    std::string bytes;
    switch (os::ReadWholeFile(path, kMaxHistoryBytes, bytes)) {
        case os::FileRead::Done: break;
        case os::FileRead::Missing: return true;
        case os::FileRead::TooLarge:
            error = path + ": the history is larger than 64 MiB; move it aside to start a new one";
            return false;
        case os::FileRead::NotRegular:
            error = path + ": " + os::kNotRegularFileText;
            return false;
        case os::FileRead::Failed:
            error = path + ": cannot read the file: " + os::DescribeLastPlatformError();
            return false;
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A file edited on Windows may end its lines in CR LF.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        HistoryRecord record;
        if (ParseHistoryLine(line, record)) history.records.push_back(std::move(record));
        else ++history.skippedLines;
    }
    return true;
}

HistoryRecord HistoryRecordOf(const ControllerRecord& record, HistoryAction action) {
    HistoryRecord entry;
    entry.time = record.time;
    entry.action = action;
    entry.location = record.location;
    entry.serial = record.serialNumber;
    entry.model = record.model;
    entry.path = record.path;
    entry.oldVersion = record.oldVersion;
    entry.newVersion = record.newVersion;
    entry.file = record.file;
    entry.fileSha256 = record.fileSha256;
    entry.backup = record.backup;
    entry.notWritten = record.outsideBytes;
    if (entry.fileSha256.empty() && !entry.file.empty()) entry.fileSha256 = FileSha256(entry.file);
    entry.outcome = OutcomeName(record.outcome);
    entry.seconds = record.seconds;
    return entry;
}

bool AppendControllerRecord(const ControllerRecord& record, HistoryAction action, std::string& warning) {
    return AppendHistory(HistoryRecordOf(record, action), warning);
}
