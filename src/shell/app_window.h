// What the update flows ask of the main window. The Windows dialog and the
// terminal front end each implement it; the flows do not know which one
// runs. Every operation may be called from any thread; an implementation
// hands it to its own user-interface thread when it must.
#pragma once

#include <cstddef>
#include <cstdint>

// The controls the flows address.
enum AppControl : int32_t {
    kUpdateStartButton = 1000,
    kStatusLogText = 1003,
    kDeviceInfoText = 1004,
    kInternetRadio = 1005,
    kLocalFileRadio = 1007,
    kClearButton = 1019,
    kFileLabel = 1020,
};

class AppWindow {
public:
    virtual ~AppWindow() = default;

    virtual void EnableControl(int32_t control, bool enabled) = 0;
    virtual bool IsControlEnabled(int32_t control) = 0;
    virtual void SetControlText(int32_t control, const char* text) = 0;

    // Shows the whole status log, scrolled to its end. `revision` rises with
    // every change of the log; a text whose revision is below one already
    // shown is an older copy that arrived late and is not shown.
    virtual void ShowStatusLog(const char* text, uint64_t revision) = 0;

    // Called with every new value of OverallProgress, on the thread that set
    // it. A front end that refreshes on a timer may ignore it.
    virtual void ShowProgress(int32_t percent) = 0;

    // The open-file step: `path` (`capacity` bytes) is the initial name and
    // receives the chosen file. Returns false, with `path` unspecified, when
    // the user cancels or no file can be asked for. Blocks the caller until
    // the user answers.
    virtual bool AskForFirmwareFile(char* path, size_t capacity) = 0;

    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const char* question) = 0;
};

// The main window of the process once it exists; null before and after.
AppWindow* MainWindow();
void SetMainWindow(AppWindow* window);
