// A progress bar's line cut to the terminal's width.
#include "work_bar.h"

#include <algorithm>
#include <cstdio>

namespace {

// The narrowest a bar gets when the line must be cut.
constexpr int32_t kNarrowestBarDivisor = 3;

std::string KiB(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1024.0);
    return text;
}

std::string Compose(const BarParts& parts, int32_t barWidth, bool withBytes, bool withRate, bool withLeft) {
    const int32_t shown = std::clamp(parts.percent, 0, 100);
    const int32_t filled = shown * barWidth / 100;
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "] %3d%% ", shown);
    std::string line = parts.prefix + "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barWidth - filled), ' ') + numbers + parts.label;
    if (withBytes && !parts.bytes.empty()) line += " " + parts.bytes;
    if (withRate && !parts.rate.empty()) line += ", " + parts.rate;
    if (withLeft && !parts.left.empty()) line += ", " + parts.left;
    return line;
}

// The bytes and rate of one part that moved `done` of `total` bytes since
// `startMs`.
void DescribeBytes(uint64_t done, uint64_t total, uint32_t startMs, uint32_t nowMs, BarParts& parts) {
    parts.bytes = KiB(done) + " of " + KiB(total) + " KiB";
    const uint32_t elapsed = startMs != 0 ? nowMs - startMs : 0;
    if (elapsed >= 100 && elapsed < 0x80000000u && done > 0)
        parts.rate = KiB(static_cast<uint64_t>(static_cast<double>(done) * 1000.0 / elapsed)) + " KiB/s";
}

}  // namespace

std::string BarLine(const BarParts& parts, int32_t barWidth, size_t columns) {
    struct Try {
        bool bytes, rate, left;
    };
    for (const Try& attempt : {Try{true, true, true}, Try{true, false, true}, Try{false, false, true}}) {
        std::string line = Compose(parts, barWidth, attempt.bytes, attempt.rate, attempt.left);
        if (columns == 0 || line.size() <= columns) return line;
    }
    const int32_t narrowest = std::max<int32_t>(barWidth / kNarrowestBarDivisor, 1);
    for (const bool left : {true, false}) {
        const std::string line = Compose(parts, barWidth, false, false, left);
        const size_t over = line.size() - std::min(line.size(), columns);
        if (static_cast<int32_t>(over) <= barWidth - narrowest)
            return Compose(parts, barWidth - static_cast<int32_t>(over), false, false, left);
    }
    std::string line = Compose(parts, narrowest, false, false, false);
    line.resize(std::min(line.size(), columns));
    return line;
}

void DescribeRunningWork(const WorkCounters& work, const WorkEstimate& estimate, uint32_t nowMs, BarParts& parts) {
    if (work.verifyTotal != 0)
        DescribeBytes(work.verifyDone, work.verifyTotal, work.verifyStartMs, nowMs, parts);
    else if (work.eraseEndMs != 0 && work.programDone < work.programTotal)
        DescribeBytes(work.programDone, work.programTotal, work.eraseEndMs, nowMs, parts);
    else if (work.eraseStartMs != 0 && work.eraseEndMs == 0)
        parts.bytes = "(erasing " + KiB(work.eraseTotal) + " KiB)";
    else if (work.eraseStartMs == 0 && work.readDone < work.readTotal)
        DescribeBytes(work.readDone, work.readTotal, work.readStartMs, nowMs, parts);
    if (estimate.leftKnown && estimate.percent < 100) parts.left = DurationText(estimate.leftMs) + " left";
}

size_t RowsAboveAfterResize(size_t length, size_t oldColumns, size_t columns) {
    if (columns == 0 || length <= columns || (oldColumns != 0 && columns >= oldColumns)) return 0;
    return (length - 1) / columns;
}
