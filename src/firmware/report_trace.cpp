// The report trace: one watcher, its clock and its count.
#include "firmware/report_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<ReportWatcher> watcher{nullptr};
std::mutex traceLock;  // the clock and the count; one report traced at a time
Clock::time_point startedAt;
Clock::time_point lastAt;
uint32_t traced = 0;

uint64_t MicrosecondsBetween(Clock::time_point from, Clock::time_point to) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count());
}

}  // namespace

void WatchReports(ReportWatcher newWatcher) {
    const std::lock_guard guard(traceLock);
    startedAt = lastAt = Clock::now();
    traced = 0;
    watcher = newWatcher;
}

void TraceReport(ReportWay way, const BootReport& report) {
    const ReportWatcher current = watcher.load(std::memory_order_relaxed);
    if (current == nullptr) return;
    TracedReport entry;
    entry.way = way;
    entry.command = report.bytes[kBootCommandOffset];
    if (entry.command == BootCmdProgram || entry.command == BootCmdReadBack) {
        entry.address = GetLittleEndian32(&report.bytes[kBootAddressOffset]);
        entry.count = report.bytes[kBootCountOffset];
    }
    const std::lock_guard guard(traceLock);
    const Clock::time_point now = Clock::now();
    entry.number = ++traced;
    entry.atUs = MicrosecondsBetween(startedAt, now);
    entry.sinceLastUs = MicrosecondsBetween(lastAt, now);
    lastAt = now;
    current(entry);
}

std::string BootCommandName(uint8_t command) {
    switch (command) {
        case BootCmdQuery: return "query";
        case BootCmdErase: return "erase";
        case BootCmdProgram: return "program";
        case BootCmdProgramComplete: return "program complete";
        case BootCmdReadBack: return "read back";
        case BootCmdReset: return "reset";
        default: break;
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(command));
    return code;
}
