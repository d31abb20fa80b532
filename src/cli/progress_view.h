// brimlo-cli's one progress bar, for every command that runs the bootloader
// (update, bootload): status lines printed once each, and below them a bar
// with a percentage and the stage's name.
//
// On a terminal that redraws in place (os/terminal.h) the bar stays on the
// last line and is redrawn a few times a second. Its percentage follows the
// controller's work, weighed by time (update/work_estimate.h), with the
// bytes of the running part, their rate and the time left; it never goes
// back, and reaches 100 only when the flow says the update succeeded. The
// line is cut to the terminal's width and drawn again at once when the
// terminal is resized (os/terminal_size.h). A run that did not succeed ends
// with its outcome in place of the stage ("failed"), the bar left where the
// work stopped. Every other line starts on a line of its own above the bar.
//
// Anywhere else (a file, a pipe, TERM=dumb) each stage gives one plain line
// with the stage's own value, "[#####     ]  50% file checked", and no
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

    // A new stage: its value (shell/progress.h) and its name. A return to
    // idle after a start leaves the bar drawn in place as it was.
    void Stage(int32_t percent, const std::string& name);

    // Ends the line of a bar drawn in place, so that a question can follow;
    // the next stage draws the bar again.
    void EndLine();

    // Draws the bar a last time and ends its line; the bar stays as it is
    // from then on. `outcome` (an outcome name of the update's result, e.g.
    // "failed") replaces the stage on a bar drawn in place when not empty.
    void Finish(const std::string& outcome = {});

    int32_t Percent();
    // The style for standard output and the verbosity.
    static Style StyleForOutput();
    Style ViewStyle() const { return style_; }

    // A plain stage line: "[#####     ]  50% file checked".
    static std::string StageLine(int32_t percent, const std::string& name);

    // The bar drawn in place for a stage and the download at `nowMs`, at most
    // `columns` wide (0: no limit); `highWater` is the percentage shown
    // before and becomes the one shown now.
    static std::string InPlaceText(int32_t percent, const std::string& name, const DownloadSnapshot& download,
                                   uint32_t nowMs, size_t columns, int32_t& highWater);

    // What the bar says of an outcome: "failed", "refused", "interrupted"
    // for "stopped", ...; the name itself when it is not known.
    static std::string OutcomeLabel(const std::string& outcome);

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
    int32_t highWater_ = 0;
    bool started_ = false;
    bool halted_ = false;   // back to idle after a start: the work no longer moves
    std::string outcome_;
    bool drawn_ = false;
    bool finished_ = false;
    size_t drawnLength_ = 0;   // of the line drawn in place now
    size_t drawnColumns_ = 0;  // the terminal's width when it was drawn
    std::thread ticker_;
};
