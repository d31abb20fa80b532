// brimlo-cli's terminal window.
#include "terminal_window.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/progress.h"
#include "os/terminal.h"

namespace {

// The stage a progress value stands for.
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

// Asks on the terminal; false when there is none or nothing was answered.
bool AskLine(const char* prompt, std::string& answer) {
    if (!os::StandardInputIsTerminal()) return false;
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    return static_cast<bool>(std::getline(std::cin, answer)) && !answer.empty();
}

}  // namespace

TerminalWindow::TerminalWindow(std::string firmwarePath, YesNoAnswer yesNo)
    : firmwarePath_(std::move(firmwarePath)), yesNo_(yesNo), terminal_(os::StandardOutputIsTerminal()) {}

void TerminalWindow::EnableControl(int32_t control, bool enabled) {
    std::lock_guard guard(lock_);
    enabled_[control] = enabled;
}

bool TerminalWindow::IsControlEnabled(int32_t control) {
    std::lock_guard guard(lock_);
    return enabled_[control];
}

void TerminalWindow::SetControlText(int32_t control, const char* text) {
    std::lock_guard guard(lock_);
    texts_[control] = text;
}

std::string TerminalWindow::ControlText(int32_t control) {
    std::lock_guard guard(lock_);
    return texts_[control];
}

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
        PrintLineLocked(line);
        from = end + 1;
    }
}

void TerminalWindow::ShowProgress(int32_t percent) {
    std::lock_guard guard(lock_);
    if (percent > kProgressIdle) started_ = true;
    if (percent == kProgressSucceeded) succeeded_ = true;
    if (percent == kProgressIdle && started_ && !succeeded_) fellBack_ = true;
    if (percent == percent_) return;
    percent_ = percent;
    DrawBarLocked();
}

int32_t TerminalWindow::ShownProgress() {
    std::lock_guard guard(lock_);
    return percent_;
}

void TerminalWindow::PrintLineLocked(const std::string& line) {
    if (barDrawn_) std::printf("\r\033[K");
    std::printf("%s\n", line.c_str());
    barDrawn_ = false;
    if (terminal_) DrawBarLocked();
    std::fflush(stdout);
}

void TerminalWindow::DrawBarLocked() {
    constexpr int32_t kWidth = 30;
    const int32_t shown = percent_ < 0 ? 0 : percent_ > 100 ? 100 : percent_;
    const int32_t filled = shown * kWidth / 100;
    const std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                            std::string(static_cast<size_t>(kWidth - filled), ' ') + "]";
    if (terminal_) {
        std::printf("\r\033[K%s %3d%% %s", bar.c_str(), shown, StageName(percent_));
        barDrawn_ = true;
    } else {
        std::printf("%s %3d%% %s\n", bar.c_str(), shown, StageName(percent_));
    }
    std::fflush(stdout);
}

bool TerminalWindow::AskForFirmwareFile(char* path, size_t capacity) {
    std::string chosen = firmwarePath_;
    if (chosen.empty()) {
        {
            std::lock_guard guard(lock_);
            if (barDrawn_) std::printf("\n");
            barDrawn_ = false;
        }
        if (!AskLine("Firmware file (.tfw): ", chosen)) {
            std::lock_guard guard(lock_);
            noFile_ = true;
            return false;
        }
    }
    // Brimlo.ini keeps the path for a later run from any folder.
    std::error_code ignored;
    const std::string absolute = std::filesystem::absolute(chosen, ignored).string();
    if (absolute.empty() || absolute.size() >= capacity) return false;
    std::memcpy(path, absolute.c_str(), absolute.size() + 1);
    return true;
}

bool TerminalWindow::AskYesNo(const char* question) {
    if (yesNo_ != YesNoAnswer::Ask) return yesNo_ == YesNoAnswer::Yes;
    std::string answer;
    if (!AskLine((std::string(question) + " [y/N] ").c_str(), answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

bool TerminalWindow::Started() {
    std::lock_guard guard(lock_);
    return started_;
}

bool TerminalWindow::Succeeded() {
    std::lock_guard guard(lock_);
    return succeeded_;
}

bool TerminalWindow::FellBack() {
    std::lock_guard guard(lock_);
    return fellBack_;
}

bool TerminalWindow::NoFileToGive() {
    std::lock_guard guard(lock_);
    return noFile_;
}

void TerminalWindow::FinishOutput() {
    std::lock_guard guard(lock_);
    if (barDrawn_) std::printf("\n");
    barDrawn_ = false;
    std::fflush(stdout);
}
