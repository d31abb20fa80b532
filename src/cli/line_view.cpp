// The view of a line-mode run.
#include "line_view.h"

#include <algorithm>
#include <cstdio>

#include "json_keys.h"
#include "cli_support.h"
#include "os/terminal.h"
#include "os/terminal_size.h"
#include "os/thread.h"
#include "state_format.h"
#include "text_table.h"
#include "update/waits.h"
#include "work_bar.h"

namespace {

constexpr int32_t kBarWidth = 20;

// The widest line that can be drawn in place without wrapping (one column
// kept free, as for the single bar); 0 when the width is not known.
size_t UsableColumns() {
    const int columns = os::StandardOutputColumns();
    return columns > 1 ? static_cast<size_t>(columns - 1) : 0;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string LineView::BarText(const LinePlan& plan, const LineJobWatch& watch, size_t locationWidth,
                              uint32_t nowMs, size_t columns, int32_t& highWater) {
    BarParts parts;
    parts.prefix = plan.controller.location;
    parts.prefix.resize(std::max(parts.prefix.size(), locationWidth), ' ');
    parts.prefix += "  ";
    const LineStage stage = watch.stage.load();
    if (stage == LineStage::Ended) {
        // A controller that did not make it keeps its bar where it stopped.
        const Outcome outcome = watch.outcome.load();
        if (Succeeded(outcome)) highWater = 100;
        parts.label = OutcomeWords(outcome);
    } else {
        const WorkCounters work = ReadWorkCounters(watch.progress);
        const WorkEstimate estimate =
            EstimateWork(work, plan.task == LineTask::Verify ? WorkPlan::Compare : WorkPlan::Update, nowMs);
        highWater = std::clamp(estimate.percent, highWater, 99);
        parts.label = LineStageName(stage);
        DescribeRunningWork(work, estimate, nowMs, parts);
    }
    parts.percent = highWater;
    return BarLine(parts, kBarWidth, columns);
}

namespace {

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

nlohmann::json JsonText(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(text));
}

}  // namespace

LineView::LineView(Style style) : style_(style) {
    if (style_ == Style::InPlace) os::WatchTerminalResize();
}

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
    const size_t columns = UsableColumns();
    const uint32_t now = os::TickCountMs();
    highWater_.resize(run.Count(), 0);
    // Back to the first line of the last drawing (which a terminal that got
    // narrower may have broken into more lines), clear from there, then
    // every line anew.
    size_t above = 0;
    for (const size_t length : drawnLengths_)
        above += 1 + (columns == 0 ? 0 : RowsAboveAfterResize(length, drawnColumns_, columns + 1));
    std::string text;
    if (above > 0) text += "\033[" + std::to_string(above) + "A";
    text += "\r\033[J";
    drawnLengths_.clear();
    for (size_t i = 0; i < run.Count(); ++i) {
        const std::string line = BarText(run.Plan(i), run.Watch(i), width, now, columns, highWater_[i]);
        text += line + "\n";
        drawnLengths_.push_back(line.size());
    }
    drawnColumns_ = columns == 0 ? 0 : columns + 1;
    drawnMs_ = now;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void LineView::Look(const LineRun& run) {
    if (style_ != Style::InPlace) return;
    const bool resized = os::TakeTerminalResized();
    uint32_t drawnMs;
    {
        std::lock_guard guard(lock_);
        drawnMs = drawnMs_;
    }
    if (resized || os::TickCountMs() - drawnMs >= kLineDrawPeriodMs) Draw(run);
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
                {"file", record.file.empty() ? nlohmann::json() : nlohmann::json(PathToUtf8(record.file))},
                {"backup", record.backup.empty() ? nlohmann::json() : nlohmann::json(PathToUtf8(record.backup))},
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
        std::string outcome = OutcomeWords(record.outcome);
        if (!record.message.empty()) outcome += ": " + record.message;
        rows.push_back({record.location, OrDash(record.serialNumber), OrDash(record.model),
                        OrDash(record.oldVersion) + " -> " + OrDash(record.newVersion), Fixed(record.seconds, 1),
                        outcome});
    }
    // Kept to the usual width as devices' tables are: a long outcome wraps
    // at its blanks within its column.
    return AlignedTable(rows, kTextWidth);
}
