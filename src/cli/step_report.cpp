// The steps of a download for -v/--verbose.
#include "step_report.h"

#include <cstdio>

#include "cli_support.h"
#include "os/thread.h"

namespace {

bool Verbose() { return CurrentVerbosity() >= Verbosity::Verbose; }

std::string Seconds(uint32_t fromMs, uint32_t toMs) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", fromMs == 0 ? 0.0 : static_cast<double>(toMs - fromMs) / 1000.0);
    return text;
}

}  // namespace

void ReportOpened(ProgressView& view, const std::string& shownPath) {
    if (Verbose()) view.Line("   opened the bootloader device " + shownPath);
}

void ReportQueriedLayout(ProgressView& view, const DownloadSnapshot& download) {
    if (!Verbose()) return;
    view.Line("   the bootloader reports " + std::to_string(download.regionCount) + " regions, " +
              std::to_string(download.bytesPerAddress) + " bytes per address, packets of " +
              std::to_string(download.packetDataSize) + " bytes:");
    for (int32_t i = 0; i < download.regionCount; ++i) {
        const RegionEntry& region = download.regions[i];
        char line[96];
        std::snprintf(line, sizeof line, "     region %d: type %u, start 0x%X, length 0x%X", i + 1,
                      static_cast<unsigned>(region.type), static_cast<unsigned>(region.start),
                      static_cast<unsigned>(region.length));
        view.Line(line);
    }
}

void ReportProgrammed(ProgressView& view, const DownloadSnapshot& download) {
    if (!Verbose()) return;
    view.Line("   programmed " + std::to_string(download.programDone) + " of " + std::to_string(download.programTotal) +
              " bytes in " + Seconds(download.programStartMs, download.verifyStartMs != 0 ? download.verifyStartMs
                                                                                            : os::TickCountMs()) +
              "; " + std::to_string(download.reportsWritten) + " reports written, " +
              std::to_string(download.repliesRead) + " replies read so far");
}

void ReportVerified(ProgressView& view, const DownloadSnapshot& download) {
    if (!Verbose()) return;
    const uint32_t end = download.endedMs != 0 ? download.endedMs : os::TickCountMs();
    view.Line("   read back and compared " + std::to_string(download.verifyDone) + " of " +
              std::to_string(download.verifyTotal) + " bytes in " + Seconds(download.verifyStartMs, end) + "; " +
              std::to_string(download.reportsWritten) + " reports written and " +
              std::to_string(download.repliesRead) + " replies read in all");
}

void PrintTracedReport(const TracedReport& report) {
    char where[64] = "";
    if (report.command == BootCmdProgram || report.command == BootCmdReadBack)
        std::snprintf(where, sizeof where, " 0x%X, %u bytes", static_cast<unsigned>(report.address),
                      static_cast<unsigned>(report.count));
    char line[160];
    std::snprintf(line, sizeof line, "   report %u %s %s%s at %.6f s (+%.3f ms)", static_cast<unsigned>(report.number),
                  report.way == ReportWay::Sent ? "sent" : "received", BootCommandName(report.command).c_str(), where,
                  static_cast<double>(report.atUs) / 1e6, static_cast<double>(report.sinceLastUs) / 1e3);
    Note(line);
}
