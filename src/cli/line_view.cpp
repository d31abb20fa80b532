// The view of a line-mode run.
#include "line_view.h"

#include <algorithm>
#include <cstdio>

#include "json_keys.h"
#include "cli_support.h"
#include "os/terminal.h"
#include "os/thread.h"
#include "state_format.h"
#include "text_table.h"

namespace {

constexpr int kBarWidth = 20;

// Where each stage lies on a controller's bar; programming and verifying
// move with their bytes within their span.
int StagePercent(LineStage stage) {
    switch (stage) {
        case LineStage::Starting: return 0;
        case LineStage::AskingDownloadMode: return 5;
        case LineStage::EnteringDownloadMode: return 10;
        case LineStage::Querying: return 20;
        case LineStage::Programming: return 25;
        case LineStage::Verifying: return 75;
        case LineStage::Comparing: return 25;
        case LineStage::Restarting: return 97;
        case LineStage::Ended: return 100;
    }
    return 0;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string BarLine(const LinePlan& plan, const LineJobWatch& watch, size_t locationWidth) {
    const LineStage stage = watch.stage.load();
    int percent = StagePercent(stage);
    std::string label = stage == LineStage::Ended ? OutcomeName(watch.outcome.load()) : LineStageName(stage);
    const JobProgress& progress = watch.progress;
    const auto span = [&](uint64_t done, uint64_t total, int from, int width) {
        if (total == 0) return;
        percent = from + static_cast<int>(done * static_cast<uint64_t>(width) / total);
        label += " " + Fixed(static_cast<double>(done) / 1024.0, 1) + " of " +
                 Fixed(static_cast<double>(total) / 1024.0, 1) + " KiB";
    };
    if (stage == LineStage::Programming) span(progress.programDone, progress.programTotal, 25, 50);
    if (stage == LineStage::Verifying) span(progress.verifyDone, progress.verifyTotal, 75, 22);
    if (stage == LineStage::Comparing) span(progress.verifyDone, progress.verifyTotal, 25, 72);
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * kBarWidth / 100;
    std::string location = plan.controller.location;
    location.resize(std::max(location.size(), locationWidth), ' ');
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "] %3d%% ", percent);
    return location + "  [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), ' ') + numbers + label;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

nlohmann::json JsonText(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(text));
}

}  // namespace

LineView::Style LineView::StyleFor(bool json) {
    if (json) return Style::Json;
    if (CurrentVerbosity() == Verbosity::Quiet) return Style::Silent;
    return os::StandardOutputRedrawsInPlace() ? Style::InPlace : Style::Lines;
}

void LineView::Note(const std::string& text) {
    if (style_ == Style::Json || style_ == Style::Silent) return;
    std::lock_guard guard(lock_);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void LineView::OnStage(const LinePlan& plan, LineStage stage) {
    if (style_ != Style::Lines || stage == LineStage::Ended) return;
    std::lock_guard guard(lock_);
    std::printf("%s: %s\n", plan.controller.location.c_str(), LineStageName(stage));
    std::fflush(stdout);
}

void LineView::Draw(const LineRun& run) {
    if (style_ != Style::InPlace) return;
    std::lock_guard guard(lock_);
    size_t width = 0;
    for (size_t i = 0; i < run.Count(); ++i) width = std::max(width, run.Plan(i).controller.location.size());
    std::string text;
    // Back to the first line of the last drawing, then every line anew.
    if (drawnLines_ > 0) text += "\033[" + std::to_string(drawnLines_) + "A";
    for (size_t i = 0; i < run.Count(); ++i) text += "\r\033[K" + BarLine(run.Plan(i), run.Watch(i), width) + "\n";
    drawnLines_ = run.Count();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void LineView::Finish(const LineRun& run, const std::vector<ControllerRecord>& records) {
    Draw(run);
    if (style_ == Style::Json) {
        for (const ControllerRecord& record : records) {
            nlohmann::json object = {
                {"event", "result"},
                {"time", record.time},
                {"oldVersion", JsonText(record.oldVersion)},
                {"newVersion", JsonText(record.newVersion)},
                {"file", JsonText(record.file)},
                {"message", JsonText(record.message)},
                {"seconds", record.seconds},
            };
            const std::string version = record.newVersion.empty() ? record.oldVersion : record.newVersion;
            AddControllerKeys(object, {record.location, record.serialNumber, record.model, record.path, version});
            AddResultKeys(object, record.outcome);
            std::printf("%s\n", JsonLine(WithSchema(std::move(object))).c_str());
        }
        std::fflush(stdout);
        return;
    }
    std::fputs(SummaryTable(records).c_str(), stdout);
    std::fflush(stdout);
}

std::string LineView::SummaryTable(const std::vector<ControllerRecord>& records) {
    std::vector<TableRow> rows = {{"location", "serial", "model", "version", "seconds", "outcome"}};
    for (const ControllerRecord& record : records) {
        std::string outcome = OutcomeName(record.outcome);
        if (!record.message.empty()) outcome += ": " + record.message;
        rows.push_back({record.location, OrDash(record.serialNumber), OrDash(record.model),
                        OrDash(record.oldVersion) + " -> " + OrDash(record.newVersion), Fixed(record.seconds, 1),
                        outcome});
    }
    return AlignedTable(rows);
}
