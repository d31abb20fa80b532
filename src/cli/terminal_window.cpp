// brimlo-cli's terminal window.
#include "json_keys.h"
#include "support/utf8_path.h"
#include "terminal_window.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "update/download_progress.h"
#include "shell/progress.h"
#include "shell/update_control.h"
#include "update/update_outcome.h"
#include "cli_support.h"
#include "os/device_path_display.h"
#include "os/terminal.h"
#include "os/thread.h"
#include "state_format.h"
#include "step_report.h"

namespace {

// Asks on the terminal; false when there is none, nothing was answered, or
// the update is being stopped.
bool AskLine(const char* prompt, std::string& answer) {
    if (!os::StandardInputIsTerminal()) return false;
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    return os::ReadInputLine(answer, UpdateWorkStopFlag()) && !answer.empty();
}

// Whether the log line is the status message `status` (which ends in CR LF).
bool IsStatus(const std::string& line, const char* status) { return line + "\r\n" == status; }

}  // namespace

const char* StageName(int32_t percent) {
    switch (percent) {
        case kProgressIdle: return "idle";
        case kProgressStarted: return "update started";
        case kProgressFtpOpen: return "server connected";
        case kProgressFtpListed: return "server listed";
        case kProgressDownloaded: return "file downloaded";
        case kProgressAskingForFile: return "choosing the file";
        case kProgressFileChosen: return "file chosen";
        case kProgressFileChecked: return "file checked";
        case kProgressDownloadMode: return "entering download mode";
        case kProgressBootloader: return "bootloader";
        case kProgressProgramming: return "programming";
        case kProgressVerifying: return "verifying";
        case kProgressSucceeded: return "done";
        default: return "";
    }
}

TerminalWindow::TerminalWindow(std::string firmwarePath, YesNoAnswer yesNo, ProgressView& view, bool json)
    : firmwarePath_(std::move(firmwarePath)), yesNo_(yesNo), view_(view), json_(json) {}

void TerminalWindow::EnableControl(int32_t control, bool enabled) {
    {
        std::lock_guard guard(lock_);
        enabled_[control] = enabled;
    }
    WakeUpdateWaiters();
}

bool TerminalWindow::IsControlEnabled(int32_t control) {
    std::lock_guard guard(lock_);
    return enabled_[control];
}

void TerminalWindow::SetControlText(int32_t, const char*) {}

void TerminalWindow::ShowStatusLog(const char* text, uint64_t revision) {
    std::lock_guard guard(lock_);
    if (revision < shownRevision_) return;
    shownRevision_ = revision;
    const std::string log = text;
    // The log only grows until it is cleared; after a clear all of it is new.
    size_t from = log.compare(0, shownLog_.size(), shownLog_) == 0 ? shownLog_.size() : 0;
    shownLog_ = log;
    while (from < log.size()) {
        size_t end = log.find('\n', from);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        StatusLineLocked(line);
        from = end + 1;
    }
}

void TerminalWindow::StatusLineLocked(const std::string& line) {
    lastStatus_ = line.starts_with(" ") ? line.substr(1) : line;
    if (json_) {
        std::printf("%s\n", JsonLine(WithSchema({{"event", "status"}, {"text", Latin1ToUtf8(lastStatus_)}})).c_str());
        std::fflush(stdout);
        return;
    }
    view_.Line(line);
    // The steps under the status lines that begin them.
    const DownloadSnapshot download = CurrentDownload();
    if (IsStatus(line, kStatusDownloadStart))
        ReportOpened(view_, os::DisplayDevicePath(download.devicePath));
    else if (IsStatus(line, kStatusUpdating))
        ReportQueriedLayout(view_, download);
    else if (IsStatus(line, kStatusVerifying))
        ReportProgrammed(view_, download);
    else if (IsStatus(line, kStatusSuccess))
        ReportVerified(view_, download);
}

void TerminalWindow::ShowProgress(int32_t percent) {
    {
        std::lock_guard guard(lock_);
        if (percent > kProgressIdle) started_ = true;
        if (percent != percent_ && !succeeded_) {
            percent_ = percent;
            succeeded_ = percent == kProgressSucceeded;
            if (json_) {
                // The bytes the controller's work moves, as far as they are known.
                const WorkEstimate work = EstimateWork(CurrentDownload().work, WorkPlan::Update, os::TickCountMs());
                std::printf("%s\n", JsonLine(WithSchema({{"event", "progress"},
                                               {"percent", percent},
                                               {"stage", StageName(percent)},
                                               {"bytesDone", work.bytesDone},
                                               {"bytesTotal", work.bytesTotal}}))
                                         .c_str());
                std::fflush(stdout);
            } else {
                view_.Stage(percent, StageName(percent));
            }
        }
    }
    WakeUpdateWaiters();
}

std::string AnsweredFirmwarePath(const std::string& path) {
    std::error_code ignored;
    return PathToUtf8Text(std::filesystem::absolute(Utf8ToPath(path), ignored));
}

bool TerminalWindow::AskForFirmwareFile(char* path, size_t capacity) {
    std::string chosen = firmwarePath_;
    if (chosen.empty()) {
        view_.EndLine();
        if (!AskLine("Firmware file (.tfw): ", chosen)) return false;
    }
    const std::string absolute = AnsweredFirmwarePath(chosen);
    if (absolute.empty() || absolute.size() >= capacity) return false;
    std::memcpy(path, absolute.c_str(), absolute.size() + 1);
    return true;
}

bool TerminalWindow::AskYesNo(const char* question) {
    if (yesNo_ != YesNoAnswer::Ask) return yesNo_ == YesNoAnswer::Yes;
    std::string answer;
    view_.EndLine();
    if (!AskLine((std::string(question) + " [y/N] ").c_str(), answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

bool TerminalWindow::Started() {
    std::lock_guard guard(lock_);
    return started_;
}

std::string TerminalWindow::LastStatus() {
    std::lock_guard guard(lock_);
    return lastStatus_;
}
