// What -v/--verbose adds under the status lines of a download (update,
// bootload): the device opened, the region table the bootloader reported,
// and the bytes, packets, replies and time of programming and verification,
// each from the running download's record (update/download_progress.h). Each
// prints nothing unless the verbosity is Verbose.
#pragma once

#include <string>

#include "firmware/report_trace.h"
#include "update/download_progress.h"
#include "progress_view.h"

void ReportOpened(ProgressView& view, const std::string& shownPath);
void ReportQueriedLayout(ProgressView& view, const DownloadSnapshot& download);
void ReportProgrammed(ProgressView& view, const DownloadSnapshot& download);
void ReportVerified(ProgressView& view, const DownloadSnapshot& download);

// -vv: one line on standard error for each report to or from the
// bootloader (firmware/report_trace.h), "   report 12 sent program 0x1400,
// 56 bytes at 0.153412 s (+1.021 ms)"; a bar drawn in place is ended first.
void PrintTracedReport(const TracedReport& report);
