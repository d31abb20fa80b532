// brimlo-cli history: the update history of this installation
// (update/update_history.h), oldest first: a table for people, or with --json
// the records one JSON object a line, with the keys of the history file.
// --device keeps the records of one controller, named by its location or
// its serial number. Lines of the file that hold no record are left out
// with one warning; the command still succeeds.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "update/update_history.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "option_values.h"
#include "state_format.h"
#include "text_table.h"
#include "os/private_profile.h"

namespace {

struct HistoryOptions {
    bool json = false;
    std::string device;  // a location or serial number; empty keeps every record
};

bool Selected(const HistoryRecord& record, const std::string& device) {
    return device.empty() || record.location == device || record.serial == device;
}

// A text as the table shows it: safe on a terminal, "-" when empty.

TableRow HistoryRow(const HistoryRecord& record) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", record.seconds);
    return {TableCell(record.time),
            HistoryActionName(record.action),
            TableCell(record.location),
            TableCell(record.serial),
            TableCell(record.model),
            TableCell(record.oldVersion) + " -> " + TableCell(record.newVersion),
            TableCell(record.outcome),
            seconds,
            PathCell(record.file)};
}

int RunHistory(const HistoryOptions& options) {
    const std::string path = HistoryFilePath();
    if (path.empty()) {
        const std::string why = os::StateFolderProblem();
        return Fail(why.empty() ? "there is no state folder, so there is no update history" : why);
    }
    History history;
    std::string error;
    if (!ReadHistory(path, history, error)) return Fail(error);
    const size_t skipped = history.skippedLines;
    if (skipped == 1) Warn("1 line of " + path + " holds no history record and was skipped");
    if (skipped > 1) Warn(std::to_string(skipped) + " lines of " + path + " hold no history record and were skipped");
    std::vector<TableRow> rows{{"time", "action", "location", "serial", "model", "version", "outcome", "seconds", "file"}};
    for (const HistoryRecord& record : history.records) {
        if (!Selected(record, options.device)) continue;
        if (options.json) std::printf("%s\n", HistoryLine(record).c_str());
        else rows.push_back(HistoryRow(record));
    }
    if (options.json) return kExitSuccess;
    if (rows.size() == 1) {
        std::printf(options.device.empty() ? "no updates in the history\n"
                                           : "no updates of that controller in the history\n");
    } else {
        std::fputs(AlignedTable(rows).c_str(), stdout);
    }
    return kExitSuccess;
}

}  // namespace

void DefineHistory(CommandSet& commands) {
    auto options = std::make_shared<HistoryOptions>();
    CLI::App* command = commands.Add(
        "history", "Show every update and verification run here, oldest first", "[--json] [--device SELECTOR]",
        "Reads the update history, history.jsonl beside Brimlo.ini: one record for each update and verification "
        "with its time, the controller's location, serial number and model, the firmware version before and "
        "after, the firmware file and its SHA-256, the outcome and the seconds it took. Lines of the file that "
        "hold no record are skipped with a warning.",
        [options] { return RunHistory(*options); });
    AddJsonOption(command, options->json, "One JSON object per record, with the keys of the history file");
    command->add_option("--device", options->device,
                        "Only the records of the controller with this location or serial number")
        ->type_name("SELECTOR")
        ->check(NamingText("a location or serial number"));
}
