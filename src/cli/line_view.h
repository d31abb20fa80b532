// How brimlo-cli shows a line-mode run: while it runs, on a terminal that
// redraws in place one line per controller ("sim-2  [#####   ]  45%
// programming 12.0 of 40.5 KiB, 9.8 KiB/s, 7 s left"), redrawn a few times a
// second and at once when the terminal is resized. Each bar follows its
// controller's work as the single bar does (progress_view.h), is cut to the
// terminal's width, and ends at 100 % only for a controller that was
// verified; one that was not keeps its bar where it stopped and shows its
// outcome ("failed"). Anywhere else one plain line per stage, prefixed with
// the location ("sim-2: programming"). At the end a summary table, one row
// per controller (location, serial, model, old -> new version, seconds,
// outcome in words) kept to 80 columns, a long outcome wrapped over more
// lines at its blanks, or with --json one result object per controller and
// nothing else on standard output.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "update/line_job.h"
#include "update/controller_record.h"
#include "station/line_run.h"

class LineView {
public:
    enum class Style { InPlace, Lines, Silent, Json };

    // The style from standard output and the verbosity, or JSON.
    static Style StyleFor(bool json);
    // InPlace: from now on a resize of the terminal is noted for Look.
    explicit LineView(Style style);

    // A line before the run (a controller left out); not in JSON or quiet.
    void Note(const std::string& text);

    // From a job's thread: its new stage (Lines only).
    void OnStage(const LinePlan& plan, LineStage stage);

    // From the waiting thread, a few times a second (InPlace only).
    void Draw(const LineRun& run);

    // From the waiting thread every kResizeLookMs (update/waits.h): draws at
    // once when the terminal was resized, else when the last drawing is
    // kLineDrawPeriodMs old (InPlace only).
    void Look(const LineRun& run);

    // After the run: the last drawing ended, then the table or the JSON
    // objects.
    void Finish(const LineRun& run, const std::vector<ControllerRecord>& records);

    // The summary table (no escapes), for the view and for tests.
    static std::string SummaryTable(const std::vector<ControllerRecord>& records);

    // One controller's line drawn in place at `nowMs`, its location padded
    // to `locationWidth`, at most `columns` wide (0: no limit); `highWater`
    // is the percentage shown before and becomes the one shown now.
    static std::string BarText(const LinePlan& plan, const LineJobWatch& watch, size_t locationWidth, uint32_t nowMs,
                               size_t columns, int32_t& highWater);

private:
    const Style style_;
    std::mutex lock_;
    std::vector<size_t> drawnLengths_;  // of the lines drawn in place now
    size_t drawnColumns_ = 0;           // the terminal's width when they were drawn
    uint32_t drawnMs_ = 0;              // when they were drawn
    std::vector<int32_t> highWater_;    // per controller
};
