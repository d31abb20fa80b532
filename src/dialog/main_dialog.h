// The main dialog (template 129): its procedure, its initialisation and the
// window side of the application core's interface (shell/app_window.h).
//
// The dialog procedure runs on the user-interface thread. The flows call the
// window from any thread; a call from another thread that sets a control's
// text or state is sent through the dialog's own message queue, and the
// caller waits until the user-interface thread has handled it. Once the
// dialog is gone such calls do nothing.
#pragma once

#include <cstdint>

#include "shell/app_window.h"
#include "os/win32/windows_headers.h"

class MainDialogWindow final : public AppWindow {
public:
    // The dialog this window drives and the thread that owns it.
    void Attach(HWND dialog);
    HWND Dialog() const { return dialog_; }

    void EnableControl(int32_t control, bool enabled) override;
    bool IsControlEnabled(int32_t control) override;
    void SetControlText(int32_t control, const char* text) override;
    void ShowStatusLog(const char* text, uint64_t revision) override;
    void ShowProgress(int32_t percent) override;
    bool AskForFirmwareFile(char* path, size_t capacity) override;
    bool AskYesNo(const char* question) override;

    // The user-interface thread's side of the calls above; false for a
    // message that is not one of them.
    bool HandleCall(UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool OnUserInterfaceThread() const;
    void ShowStatusLogHere(const char* text, uint64_t revision);

    HWND dialog_ = nullptr;
    DWORD threadId_ = 0;
    uint64_t shownLogRevision_ = 0;  // user-interface thread only
};

// The process's main dialog window; it outlives every thread that uses it.
MainDialogWindow& TheMainDialog();

// The application icon, set by the entry point before the dialog is made.
void SetApplicationIcon(HICON icon);

// Run on every tick of timer 100 before the controls are refreshed; null for none.
void SetRefreshHook(void (*hook)());

// Initialisation of the dialog; returns 1 (the system sets the default focus).
INT_PTR InitMainDialog(HWND dialog);

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
