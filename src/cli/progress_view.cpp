// The progress bar of brimlo-cli.
#include "progress_view.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "shell/progress.h"
#include "cli_support.h"
#include "os/terminal.h"
#include "os/terminal_size.h"
#include "os/thread.h"
#include "work_bar.h"

namespace {

constexpr int32_t kBarWidth = 30;
// How often a bar drawn in place looks for a resize, and how many looks
// make one redraw period.
constexpr auto kLookPeriod = std::chrono::milliseconds(50);
constexpr uint32_t kLooksPerRedraw = 4;

std::atomic<ProgressView*> activeView{nullptr};

ProgressView::Style StyleFromOutput() {
    if (CurrentVerbosity() == Verbosity::Quiet) return ProgressView::Style::Silent;
    return os::StandardOutputRedrawsInPlace() ? ProgressView::Style::InPlace : ProgressView::Style::Lines;
}

// The widest line that can be drawn in place without wrapping: one column
// is kept free, since some terminals wrap as soon as the last one is
// written. 0 when the width is not known.
size_t UsableColumns() {
    const int columns = os::StandardOutputColumns();
    return columns > 1 ? static_cast<size_t>(columns - 1) : 0;
}

}  // namespace

ProgressView::ProgressView() : ProgressView(StyleFromOutput()) {}

ProgressView::Style ProgressView::StyleForOutput() { return StyleFromOutput(); }

ProgressView::ProgressView(Style style) : style_(style) {
    if (style_ != Style::InPlace) return;
    os::WatchTerminalResize();
    activeView = this;
    SetLineBreaker(BreakActiveLine);
    ticker_ = std::thread([this] { Tick(); });
}

ProgressView::~ProgressView() {
    Finish();
    if (ticker_.joinable()) ticker_.join();
    if (activeView == this) {
        activeView = nullptr;
        SetLineBreaker(nullptr);
    }
}

std::string ProgressView::StageLine(int32_t percent, const std::string& name) {
    BarParts parts;
    parts.percent = percent;
    parts.label = name;
    return BarLine(parts, kBarWidth, 0);
}

std::string ProgressView::InPlaceText(int32_t percent, const std::string& name, const DownloadSnapshot& download,
                                      uint32_t nowMs, size_t columns, int32_t& highWater) {
    BarParts parts;
    parts.label = name;
    if (percent == kProgressSucceeded) {
        highWater = 100;
    } else if (download.began && percent >= kProgressBootloader) {
        const WorkEstimate estimate = EstimateWork(download.work, WorkPlan::Update, nowMs);
        highWater = std::max(highWater, estimate.percent);
        // Only the flow says when the update has succeeded.
        highWater = std::min(highWater, 99);
        DescribeRunningWork(download.work, estimate, nowMs, parts);
    }
    parts.percent = highWater;
    return BarLine(parts, kBarWidth, columns);
}

std::string ProgressView::OutcomeLabel(const std::string& outcome) {
    if (outcome == "stopped") return "interrupted";
    if (outcome == "verifiedNotBack") return "verified, not back in normal mode";
    if (outcome == "noController") return "no controller";
    if (outcome == "noFile") return "no firmware file";
    return outcome;
}

void ProgressView::Line(const std::string& text, bool evenQuiet) {
    std::lock_guard guard(lock_);
    if (style_ == Style::Silent && !evenQuiet) return;
    EraseLocked();
    std::printf("%s\n", text.c_str());
    if (drawn_) DrawLocked();
    std::fflush(stdout);
}

void ProgressView::Stage(int32_t percent, const std::string& name) {
    std::lock_guard guard(lock_);
    if (percent == kProgressIdle && started_) {
        halted_ = true;
    } else {
        percent_ = percent;
        name_ = name;
        if (percent > kProgressIdle) started_ = true;
    }
    if (style_ == Style::Silent || finished_) return;
    if (style_ == Style::Lines) {
        std::printf("%s\n", StageLine(percent, name).c_str());
        std::fflush(stdout);
        return;
    }
    drawn_ = true;
    DrawLocked();
}

void ProgressView::EndLine() {
    std::lock_guard guard(lock_);
    EndLineLocked();
}

void ProgressView::Finish(const std::string& outcome) {
    {
        std::lock_guard guard(lock_);
        if (!finished_ && !outcome.empty()) outcome_ = outcome;
        EndLineLocked();
        finished_ = true;
    }
    wake_.notify_all();
}

void ProgressView::EndLineLocked() {
    if (style_ == Style::InPlace && drawn_ && !finished_) {
        DrawLocked();
        std::printf("\n");
        std::fflush(stdout);
    }
    drawn_ = false;
    drawnLength_ = 0;
}

int32_t ProgressView::Percent() {
    std::lock_guard guard(lock_);
    return percent_;
}

void ProgressView::DrawLocked() {
    if (style_ != Style::InPlace || finished_) return;
    const size_t columns = UsableColumns();
    std::string text;
    if (!outcome_.empty() || halted_) {
        BarParts parts;
        parts.percent = highWater_;
        parts.label = outcome_.empty() ? name_ : OutcomeLabel(outcome_);
        text = BarLine(parts, kBarWidth, columns);
    } else {
        text = InPlaceText(percent_, name_, CurrentDownload(), os::TickCountMs(), columns, highWater_);
    }
    EraseLocked();
    std::fputs(text.c_str(), stdout);
    drawnLength_ = text.size();
    drawnColumns_ = columns == 0 ? 0 : columns + 1;
    std::fflush(stdout);
}

void ProgressView::EraseLocked() {
    if (style_ != Style::InPlace || !drawn_) return;
    // A terminal that got narrower may have broken the bar's line in
    // several: back to the first of them and clear to the end.
    const size_t columns = UsableColumns();
    const size_t above = columns == 0 ? 0 : RowsAboveAfterResize(drawnLength_, drawnColumns_, columns + 1);
    if (above > 0)
        std::printf("\r\033[%zuA\033[J", above);
    else
        std::printf("\r\033[K");
    drawnLength_ = 0;
}

void ProgressView::Tick() {
    std::unique_lock guard(lock_);
    uint32_t looks = 0;
    while (!finished_) {
        wake_.wait_for(guard, kLookPeriod);
        const bool resized = os::TakeTerminalResized();
        if (!finished_ && drawn_ && (resized || ++looks % kLooksPerRedraw == 0)) DrawLocked();
    }
}

void ProgressView::BreakActiveLine() {
    ProgressView* view = activeView.load();
    if (view == nullptr) return;
    std::lock_guard guard(view->lock_);
    view->EraseLocked();
    std::fflush(stdout);
}
