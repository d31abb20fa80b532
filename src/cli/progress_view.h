// brimlo-cli's one progress bar, for every command that runs the bootloader
// (update, bootload): status lines printed once each, and below them a bar
// with the stage's percentage and name. While programming or verifying, the
// bar also moves with the bytes (done of those to send or read back, and
// the rate), read from the running download (update/download_progress.h).
//
// On a terminal that redraws in place (os/terminal.h) the bar stays on the
// last line and is redrawn a few times a second; every other line starts on
// a line of its own above it. Anywhere else (a file, a pipe, TERM=dumb)
// each stage gives one plain line "[#####     ]  50% file checked", with no
// escape sequence. Quiet mode prints no bar and no status line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "update/download_progress.h"

class ProgressView {
public:
    enum class Style { InPlace, Lines, Silent };

    // The style from standard output and the verbosity, unless given.
    ProgressView();
    explicit ProgressView(Style style);
    ~ProgressView();
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    // Prints `text` on a line of its own above the bar (not in quiet mode
    // unless `evenQuiet`).
    void Line(const std::string& text, bool evenQuiet = false);

    // A new stage: `percent` of the whole and its name.
    void Stage(int32_t percent, const std::string& name);

    // Ends the line of a bar drawn in place, so that a question can follow;
    // the next stage draws the bar again.
    void EndLine();

    // Draws the bar a last time and ends its line; the bar stays as it is
    // from then on.
    void Finish();

    int32_t Percent();
    // The style for standard output and the verbosity.
    static Style StyleForOutput();
    Style ViewStyle() const { return style_; }

    // The bar's text for a stage and the download's bytes (no escapes): the
    // percentage moves within programming (80 to 90) and verification (90
    // to 100) with the bytes done.
    static std::string BarText(int32_t percent, const std::string& name, const DownloadSnapshot& download,
                               uint32_t nowMs);

private:
    void DrawLocked();
    void EraseLocked();
    void EndLineLocked();
    void Tick();
    static void BreakActiveLine();

    const Style style_;
    std::mutex lock_;
    std::condition_variable wake_;
    int32_t percent_ = 0;
    std::string name_;
    bool drawn_ = false;
    bool finished_ = false;
    std::thread ticker_;
};
