// Every report of the bootloader conversation, shown to one watcher of the
// process that asked to see them (brimlo-cli -vv): which way it went, its
// command and, for program and read-back reports, the device address and
// the byte count, with its time. A report is traced once it was handed to
// the device (a write that started) or taken from it (a whole reply).
//
// The watcher is called on the thread that talks to the device, between two
// reports, so it must be quick and must not block; with no watcher set a
// trace costs one atomic load.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/boot_report.h"

enum class ReportWay : uint8_t { Sent, Received };

struct TracedReport {
    ReportWay way = ReportWay::Sent;
    uint8_t command = 0;    // the command byte (offset kBootCommandOffset)
    uint32_t address = 0;   // program and read-back: the device address; else 0
    uint8_t count = 0;      // program and read-back: the data bytes; else 0
    uint32_t number = 0;    // 1 for the first report since the watcher was set
    uint64_t atUs = 0;      // microseconds since the watcher was set
    uint64_t sinceLastUs = 0;  // since the report before it, either way
};

using ReportWatcher = void (*)(const TracedReport&);

// Sets the watcher (null: none) and starts its clock and count anew.
void WatchReports(ReportWatcher watcher);

// Tells the watcher about `report`, going `way`.
void TraceReport(ReportWay way, const BootReport& report);

// "query", "erase", "program", "program complete", "read back", "reset", or
// "0xNN" for a code the bootloader does not define.
std::string BootCommandName(uint8_t command);
