// The progress bar of brimlo-cli.
#include "progress_view.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "shell/progress.h"
#include "cli_support.h"
#include "os/terminal.h"
#include "os/thread.h"
#include "update/waits.h"

namespace {

constexpr int32_t kBarWidth = 30;

std::atomic<ProgressView*> activeView{nullptr};

ProgressView::Style StyleFromOutput() {
    if (CurrentVerbosity() == Verbosity::Quiet) return ProgressView::Style::Silent;
    return os::StandardOutputRedrawsInPlace() ? ProgressView::Style::InPlace : ProgressView::Style::Lines;
}

std::string KiB(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1024.0);
    return text;
}

// " 12.0 of 40.5 KiB, 8.1 KiB/s" for the bytes of one step.
std::string BytesText(uint64_t done, uint64_t total, uint32_t startMs, uint32_t nowMs) {
    std::string text = " " + KiB(done) + " of " + KiB(total) + " KiB";
    const uint32_t elapsed = startMs != 0 ? nowMs - startMs : 0;
    if (elapsed >= 100 && done > 0)
        text += ", " + KiB(static_cast<uint64_t>(static_cast<double>(done) * 1000.0 / elapsed)) + " KiB/s";
    return text;
}

}  // namespace

ProgressView::ProgressView() : ProgressView(StyleFromOutput()) {}

ProgressView::Style ProgressView::StyleForOutput() { return StyleFromOutput(); }

ProgressView::ProgressView(Style style) : style_(style) {
    if (style_ != Style::InPlace) return;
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

std::string ProgressView::BarText(int32_t percent, const std::string& name, const DownloadSnapshot& download,
                                  uint32_t nowMs) {
    int32_t shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    std::string label = name;
    if (percent == kProgressProgramming && download.programTotal > 0) {
        shown += static_cast<int32_t>(download.programDone * 10 / download.programTotal);
        label += BytesText(download.programDone, download.programTotal, download.programStartMs, nowMs);
    } else if (percent == kProgressVerifying && download.verifyTotal > 0) {
        shown += static_cast<int32_t>(download.verifyDone * 10 / download.verifyTotal);
        label += BytesText(download.verifyDone, download.verifyTotal, download.verifyStartMs, nowMs);
    }
    if (shown > 100) shown = 100;
    const int32_t filled = shown * kBarWidth / 100;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "] %3d%% ", shown);
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), ' ') +
           prefix + label;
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
    percent_ = percent;
    name_ = name;
    if (style_ == Style::Silent || finished_) return;
    if (style_ == Style::Lines) {
        std::printf("%s\n", BarText(percent, name, DownloadSnapshot{}, 0).c_str());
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

void ProgressView::Finish() {
    {
        std::lock_guard guard(lock_);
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
}

int32_t ProgressView::Percent() {
    std::lock_guard guard(lock_);
    return percent_;
}

void ProgressView::DrawLocked() {
    if (style_ != Style::InPlace || finished_) return;
    std::printf("\r\033[K%s", BarText(percent_, name_, CurrentDownload(), os::TickCountMs()).c_str());
    std::fflush(stdout);
}

void ProgressView::EraseLocked() {
    if (style_ == Style::InPlace && drawn_) std::printf("\r\033[K");
}

void ProgressView::Tick() {
    std::unique_lock guard(lock_);
    while (!finished_) {
        wake_.wait_for(guard, std::chrono::milliseconds(kProgressRedrawMs));
        if (!finished_ && drawn_) DrawLocked();
    }
}

void ProgressView::BreakActiveLine() {
    ProgressView* view = activeView.load();
    if (view == nullptr) return;
    std::lock_guard guard(view->lock_);
    view->EraseLocked();
    std::fflush(stdout);
}
