// The main window of brimlo-cli: the application core's window interface on
// a terminal. Every status-log line is printed once as it is appended, and
// every change of the progress as a bar with the stage's name: redrawn in
// place on a terminal, one plain line per change otherwise. The open-file
// step is answered with the file of the command line, else asked on the
// terminal; the Yes/No question with --yes or --no, else asked likewise.
//
// It also keeps what the command's loop needs to tell how the update ended.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "app/app_window.h"

enum class YesNoAnswer { Ask, Yes, No };

class TerminalWindow final : public AppWindow {
public:
    // `firmwarePath` answers the open-file step when not empty.
    TerminalWindow(std::string firmwarePath, YesNoAnswer yesNo);

    void EnableControl(int32_t control, bool enabled) override;
    bool IsControlEnabled(int32_t control) override;
    void SetControlText(int32_t control, const char* text) override;
    void ShowStatusLog(const char* text, uint64_t revision) override;
    void ShowProgress(int32_t percent) override;
    bool AskForFirmwareFile(char* path, size_t capacity) override;
    bool AskYesNo(const char* question) override;

    // The text last set into a control.
    std::string ControlText(int32_t control);

    // How far an update has come: started once the progress left 0; ended
    // in success at 100; ended in failure when it went back to 0 without
    // reaching 100.
    bool Started();
    bool Succeeded();
    bool FellBack();
    // Whether the open-file step ended without a file: none on the command
    // line, and none answered on the terminal (or no terminal to ask).
    bool NoFileToGive();
    // The progress value last shown (drawn or printed).
    int32_t ShownProgress();

    // Ends a progress bar drawn in place, so that later output starts on a
    // line of its own.
    void FinishOutput();

private:
    void PrintLineLocked(const std::string& line);
    void DrawBarLocked();

    const std::string firmwarePath_;
    const YesNoAnswer yesNo_;
    const bool terminal_;
    std::mutex lock_;
    std::map<int32_t, bool> enabled_;
    std::map<int32_t, std::string> texts_;
    std::string shownLog_;
    uint64_t shownRevision_ = 0;
    int32_t percent_ = 0;
    bool barDrawn_ = false;
    bool started_ = false, succeeded_ = false, fellBack_ = false, noFile_ = false;
};
