// The update history: one JSON object a line in history.jsonl, in the state
// folder beside Brimlo.ini, for every update and verification of a
// controller once it has ended, whatever the outcome. Lines are only ever
// added; `brimlo-cli history` shows them.
//
// A line is written with one append (os/append_line.h), so the lines of
// processes that finish at the same moment follow each other whole. Every
// text is the program's own single-byte text with each byte written as the
// Latin-1 character of that number (support/latin1_text.h): the file is
// valid UTF-8 whatever a controller reports, and reads back byte for byte.
// File names (file, backup) are the program's own UTF-8 and are written as
// they are (PathToUtf8), so "prüfung_ñ.tfw" reads as itself. An empty text
// is written as null.
//
// The keys of a line: time, action ("update" or "verify"), location, serial,
// model, path, version, oldVersion, newVersion, file, sha256, outcome,
// exitCode, seconds, schema (the keys every JSON output shares,
// docs/json.md); after sha256, backup (the firmware saved before the erase,
// update --backup) in the lines of the runs that saved one, and only there,
// so that a reader of the older lines finds them as they were.
//
// The history is a record for people, never a part of the update: a history
// that cannot be written is a warning for the user, and the update's own
// result stands as it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/controller_record.h"

constexpr const char* kHistoryFileName = "history.jsonl";

enum class HistoryAction : uint8_t { Update, Verify };

// "update" or "verify", as the history writes the action.
const char* HistoryActionName(HistoryAction action);

struct HistoryRecord {
    std::string time;  // when the run started, UTC (HistoryTime)
    HistoryAction action = HistoryAction::Update;
    std::string location;    // where the controller is plugged in (ListedInterface::location)
    std::string serial;      // its USB serial number
    std::string model;       // its model in normal mode (ControllerModel of its product text)
    std::string path;        // the interface it was reached through, as brimlo-cli shows paths
    std::string oldVersion;  // its firmware version before the run
    std::string newVersion;  // and once it was back in normal mode; empty when it did not come back
    std::string file;        // the firmware file, as the run named it
    std::string fileSha256;  // of the file's bytes, lowercase hex (FileSha256)
    std::string backup;      // the backup's HEX file saved before the erase; empty: none
    // Data bytes of the file that no region of the controller holds, so not
    // written (`notWritten`; older readers ignore it); none: not known.
    std::optional<uint64_t> notWritten;
    std::string outcome;     // how the run ended (OutcomeName: "verified", "failed" ...)
    double seconds = 0;      // how long the run took
};

// `when` as UTC in ISO 8601 to the second: "2026-12-19T03:04:05Z".
std::string HistoryTime(std::chrono::system_clock::time_point when);

// The SHA-256 of the file at `path` as 64 lowercase hexadecimal digits;
// empty when it cannot be read to its end, is not a regular file or is
// larger than any firmware file (kMaxFirmwareFileBytes). It reads the file
// as it is now: a run that holds the checked file records that file's own
// CheckedFirmware::sha256, the digest of the bytes it flashed.
std::string FileSha256(const std::string& path);

// Where the history of this installation is: history.jsonl in the state
// folder (os::SettingsFileLocation); empty when there is no state folder.
std::string HistoryFilePath();

// The record as one line of JSON, without the line end.
std::string HistoryLine(const HistoryRecord& record);

// Appends the record to the history of this installation (HistoryFilePath),
// or to the file at `path`. False, with `warning` telling the user what was
// not written and why, when there is no history file or it cannot be
// written.
bool AppendHistory(const HistoryRecord& record, std::string& warning);

// The history line of one controller's run, whichever flow ran it: the
// record's fields, the file's SHA-256 and the outcome's word (OutcomeName),
// appended as AppendHistory does.
HistoryRecord HistoryRecordOf(const ControllerRecord& record, HistoryAction action);
bool AppendControllerRecord(const ControllerRecord& record, HistoryAction action, std::string& warning);
bool AppendHistoryTo(const std::string& path, const HistoryRecord& record, std::string& warning);

struct History {
    std::vector<HistoryRecord> records;  // in the order they were written
    size_t skippedLines = 0;  // lines that hold no record (damaged, cut off, another program's)
};

// Reads the history file at `path`. A missing file is an empty history.
// False, with `error` set and `history` empty, when the file cannot be read
// or is larger than any history this program reads (64 MiB).
bool ReadHistory(const std::string& path, History& history, std::string& error);
