// What -v/--verbose adds under the status lines of a download (update,
// bootload): the device opened, the region table the bootloader reported,
// and the bytes, packets, replies and time of programming and verification,
// each from the running download's record (update/download_progress.h). Each
// prints nothing unless the verbosity is Verbose.
#pragma once

#include <string>

#include "update/download_progress.h"
#include "progress_view.h"

void ReportOpened(ProgressView& view, const std::string& shownPath);
void ReportQueriedLayout(ProgressView& view, const DownloadSnapshot& download);
void ReportProgrammed(ProgressView& view, const DownloadSnapshot& download);
void ReportVerified(ProgressView& view, const DownloadSnapshot& download);
