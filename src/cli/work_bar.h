// One line of a progress bar drawn in place, and what it shows of a
// controller's work: "[#######       ]  37% programming 5.9 of 8.1 KiB,
// 13.5 KiB/s, 12 s left". The percentage and the time left come from the
// work's estimate (update/work_estimate.h); the bytes and the rate are those
// of the part running now.
//
// A line drawn in place must never wrap, or each redraw would leave a line
// behind: it is cut to the terminal's width, giving up first the rate, then
// the bytes, then bar width (down to a third of it), then the time left,
// and last the end of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "update/work_estimate.h"

struct BarParts {
    std::string prefix;  // before the bar ("sim-2  "), never given up
    int32_t percent = 0;
    std::string label;   // the stage or the outcome
    std::string bytes;   // "5.9 of 8.1 KiB", may be empty
    std::string rate;    // "13.5 KiB/s", may be empty
    std::string left;    // "12 s left", may be empty
};

// The line for `parts` with a bar of `barWidth` cells, at most `columns`
// characters long (0: no limit).
std::string BarLine(const BarParts& parts, int32_t barWidth, size_t columns);

// The bytes, rate and time left of the counters' running part for the
// estimate: "(erasing 80.0 KiB)" while the device erases; "5.9 of 8.1 KiB" and
// "13.5 KiB/s" (once a tenth of a second has passed) while bytes are read
// out, written or read back; nothing between two parts. `parts` keeps its
// prefix, percent and label.
void DescribeRunningWork(const WorkCounters& work, const WorkEstimate& estimate, uint32_t nowMs, BarParts& parts);

// The last line a terminal holds of a text of `length` characters that
// was drawn on one line at most `oldColumns` wide and is now `columns` wide:
// how many lines above the cursor's line the text's first line now lies. A
// terminal that rewraps its lines on a resize (most do) breaks a line that
// no longer fits into several.
size_t RowsAboveAfterResize(size_t length, size_t oldColumns, size_t columns);
