// The main window of brimlo-cli update: the application core's window
// interface on a terminal. Every status-log line is printed once as it is
// appended, and every change of the progress goes to the progress bar
// (progress_view.h) with the stage's name; with -v the steps of the download
// are shown under their status lines (step_report.h). With --json, each
// status line and each stage is one JSON object on a line instead. The
// open-file step is answered with the file of the command line, else asked
// on the terminal; the Yes/No question with --yes or --no, else asked
// likewise.
//
// Once the progress reached 100 (the update succeeded) the bar keeps it: the
// flows' return to 0 when the restarted controller is seen again is not
// shown.
//
// Every change of a control or of the progress wakes the command's wait on
// the flow's events (update/update_outcome.h).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "shell/app_window.h"
#include "progress_view.h"

enum class YesNoAnswer { Ask, Yes, No };

// The path the window answers the open-file step with for `path`: made
// absolute, since Brimlo.ini keeps it for a later run from any folder; empty
// when it cannot be made so.
std::string AnsweredFirmwarePath(const std::string& path);

class TerminalWindow final : public AppWindow {
public:
    // `firmwarePath` answers the open-file step when not empty.
    TerminalWindow(std::string firmwarePath, YesNoAnswer yesNo, ProgressView& view, bool json);

    void EnableControl(int32_t control, bool enabled) override;
    bool IsControlEnabled(int32_t control) override;
    void SetControlText(int32_t control, const char* text) override;
    void ShowStatusLog(const char* text, uint64_t revision) override;
    void ShowProgress(int32_t percent) override;
    bool AskForFirmwareFile(char* path, size_t capacity) override;
    bool AskYesNo(const char* question) override;

    // Whether an update has started: the progress left 0.
    bool Started();
    // The last status line printed, without its blank.
    std::string LastStatus();

private:
    void StatusLineLocked(const std::string& line);

    const std::string firmwarePath_;
    const YesNoAnswer yesNo_;
    ProgressView& view_;
    const bool json_;
    std::mutex lock_;
    std::map<int32_t, bool> enabled_;
    std::string shownLog_;
    uint64_t shownRevision_ = 0;
    int32_t percent_ = 0;
    bool started_ = false;
    bool succeeded_ = false;
    std::string lastStatus_;
};

// The stage a progress value stands for ("programming"); empty for others.
const char* StageName(int32_t percent);
