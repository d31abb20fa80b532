// How brimlo-cli shows a line-mode run: while it runs, on a terminal that
// redraws in place one line per controller ("sim-2  [#####   ]  45%
// programming 12.0 of 40.5 KiB"), redrawn a few times a second; anywhere
// else one plain line per stage, prefixed with the location ("sim-2:
// programming"). At the end a summary table, one row per controller
// (location, serial, model, old -> new version, seconds, outcome), or with
// --json one result object per controller and nothing else on standard
// output.
#pragma once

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
    explicit LineView(Style style) : style_(style) {}

    // A line before the run (a controller left out); not in JSON or quiet.
    void Note(const std::string& text);

    // From a job's thread: its new stage (Lines only).
    void OnStage(const LinePlan& plan, LineStage stage);

    // From the waiting thread, a few times a second (InPlace only).
    void Draw(const LineRun& run);

    // After the run: the last drawing ended, then the table or the JSON
    // objects.
    void Finish(const LineRun& run, const std::vector<ControllerRecord>& records);

    // The summary table (no escapes), for the view and for tests.
    static std::string SummaryTable(const std::vector<ControllerRecord>& records);

private:
    const Style style_;
    std::mutex lock_;
    size_t drawnLines_ = 0;
};
