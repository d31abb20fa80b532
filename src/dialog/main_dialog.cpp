// The main dialog: initialisation, the dialog procedure with its one-second
// refresh, and the window calls of the update flows.
#include "dialog/main_dialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "os/device_node_watch.h"
#include "os/win32/wide_path.h"
#include "shell/monitor_loop.h"
#include "shell/shell_state.h"
#include "shell/update_control.h"
#include "update/waits.h"
#include "dialog/resource_ids.h"
#include "dialog/version_stamps.h"

namespace {

// The calls of other threads, sent to the dialog. wParam is the control (or
// the log's revision), lParam the text or the new state.
constexpr UINT kEnableControlCall = WM_APP + 1;
constexpr UINT kSetTextCall = WM_APP + 2;
constexpr UINT kShowLogCall = WM_APP + 3;

constexpr const char* kConnectionHint =
    "If you update the TSP should be already running a PC, USB cable and the TSP on your PC must be connected "
    "between the USB Host connector.";
constexpr const char* kFooterText = "Keep the touch screen connected until the update has finished.";

HICON ApplicationIcon = nullptr;
void (*RefreshHook)() = nullptr;

// True when `text` holds a byte above ASCII and reads as UTF-8 throughout.
bool IsNonAsciiUtf8(const char* text) {
    const size_t length = std::strlen(text);
    bool nonAscii = false;
    for (size_t i = 0; i < length && !nonAscii; ++i) nonAscii = static_cast<unsigned char>(text[i]) >= 0x80;
    return nonAscii &&
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0) > 0;
}

// A control's text from a narrow string: the program's own UTF-8 texts (a
// file's name among them) through the wide call, so that characters outside
// the ANSI code page show; ASCII and ANSI texts through the narrow call.
void SetControlTextHere(HWND dialog, int control, const char* text) {
    if (IsNonAsciiUtf8(text))
        SetDlgItemTextW(dialog, control, os::win32::WidePath(text).c_str());
    else
        SetDlgItemTextA(dialog, control, text);
}

int32_t IsChecked(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED ? 1 : 0; }

void OnRefreshTimer(HWND dialog) {
    if (RefreshHook != nullptr) RefreshHook();
    ShowDeviceInfo(TheMainDialog());
    if (OverallProgress > kProgressSucceeded) OverallProgress = kProgressSucceeded;
    SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(static_cast<int32_t>(OverallProgress)),
                        0);
}

INT_PTR OnCommand(HWND dialog, WORD command) {
    switch (command) {
        case IDC_UPDATE_START:
            OnUpdateStart(TheMainDialog());
            return TRUE;
        case IDC_INTERNET:
            UseInternet = IsChecked(dialog, IDC_INTERNET);
            return TRUE;
        case IDC_LOCAL_FILE:
            UseLocalFile = IsChecked(dialog, IDC_LOCAL_FILE);
            return TRUE;
        case IDC_CLEAR:
            SelectedFirmwarePath.Clear();
            SelectedFileLabel.Clear();
            EnableWindow(GetDlgItem(dialog, IDC_CLEAR), FALSE);
            return TRUE;
        case IDCANCEL:
            SendMessageA(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

MainDialogWindow& TheMainDialog() {
    static MainDialogWindow window;
    return window;
}

void SetApplicationIcon(HICON icon) { ApplicationIcon = icon; }

void SetRefreshHook(void (*hook)()) { RefreshHook = hook; }

void MainDialogWindow::Attach(HWND dialog) {
    dialog_ = dialog;
    threadId_ = GetCurrentThreadId();
}

bool MainDialogWindow::OnUserInterfaceThread() const { return GetCurrentThreadId() == threadId_; }

void MainDialogWindow::EnableControl(int32_t control, bool enabled) {
    if (OnUserInterfaceThread())
        EnableWindow(GetDlgItem(dialog_, control), enabled ? TRUE : FALSE);
    else
        SendMessageA(dialog_, kEnableControlCall, static_cast<WPARAM>(control), enabled ? 1 : 0);
}

bool MainDialogWindow::IsControlEnabled(int32_t control) {
    return IsWindowEnabled(GetDlgItem(dialog_, control)) != FALSE;
}

void MainDialogWindow::SetControlText(int32_t control, const char* text) {
    if (OnUserInterfaceThread())
        SetControlTextHere(dialog_, control, text);
    else
        SendMessageA(dialog_, kSetTextCall, static_cast<WPARAM>(control), reinterpret_cast<LPARAM>(text));
}

void MainDialogWindow::ShowStatusLog(const char* text, uint64_t revision) {
    if (OnUserInterfaceThread())
        ShowStatusLogHere(text, revision);
    else
        SendMessageA(dialog_, kShowLogCall, static_cast<WPARAM>(revision), reinterpret_cast<LPARAM>(text));
}

void MainDialogWindow::ShowStatusLogHere(const char* text, uint64_t revision) {
    // Copies taken under the log's lock may arrive out of order from two threads.
    if (revision < shownLogRevision_) return;
    shownLogRevision_ = revision;
    SetControlTextHere(dialog_, IDC_STATUS_LOG, text);
    SendDlgItemMessageA(dialog_, IDC_STATUS_LOG, EM_LINESCROLL, 0, 1000);
}

// The bar follows OverallProgress on the refresh timer.
void MainDialogWindow::ShowProgress(int32_t) {}

// The wide dialog takes and gives names in any characters; the chosen name
// goes back as UTF-8. A UTF-8 name takes no more bytes than its wide form
// takes characters, so a wide buffer of `capacity` holds any name that
// could fit; one whose UTF-8 form does not fit is refused as a cancel is.
bool MainDialogWindow::AskForFirmwareFile(char* path, size_t capacity) {
    if (capacity == 0) return false;
    std::wstring file(capacity, L'\0');
    const std::wstring initial = os::win32::WidePath(std::string(path, strnlen(path, capacity)));
    if (initial.size() < capacity) initial.copy(file.data(), initial.size());
    wchar_t fileTitle[kShellPathSize] = {};
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = dialog_;
    request.lpstrFilter = L"TFW file(*.tfw)\0*.tfw\0";
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(capacity);
    request.lpstrFileTitle = fileTitle;
    request.nMaxFileTitle = kShellPathSize;
    if (GetOpenFileNameW(&request) == FALSE) return false;
    const std::string chosen = os::win32::Utf8Path(file.substr(0, file.find(L'\0')));
    if (chosen.empty() || chosen.size() >= capacity) return false;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return true;
}

bool MainDialogWindow::AskYesNo(const char* question) {
    return MessageBoxA(dialog_, question, StampTitle().c_str(), MB_YESNO) == IDYES;
}

bool MainDialogWindow::HandleCall(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kEnableControlCall:
            EnableWindow(GetDlgItem(dialog_, static_cast<int>(wParam)), lParam != 0 ? TRUE : FALSE);
            return true;
        case kSetTextCall:
            SetControlTextHere(dialog_, static_cast<int>(wParam), reinterpret_cast<const char*>(lParam));
            return true;
        case kShowLogCall:
            ShowStatusLogHere(reinterpret_cast<const char*>(lParam), static_cast<uint64_t>(wParam));
            return true;
        default:
            return false;
    }
}

INT_PTR InitMainDialog(HWND dialog) {
    TheMainDialog().Attach(dialog);
    SetWindowTextA(dialog, StampTitle().c_str());
    SendDlgItemMessageA(dialog, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetDlgItemTextA(dialog, IDC_VERSION_LINE, VersionLine().c_str());
    EnableWindow(GetDlgItem(dialog, IDC_UPDATE_START), FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_CLEAR), FALSE);
    CheckDlgButton(dialog, IDC_LOCAL_FILE, BST_CHECKED);
    CheckDlgButton(dialog, IDC_INTERNET, BST_UNCHECKED);
    ShowWindow(GetDlgItem(dialog, IDC_INTERNET), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_LOCAL_FILE), SW_HIDE);
    UseInternet = IsChecked(dialog, IDC_INTERNET);
    UseLocalFile = IsChecked(dialog, IDC_LOCAL_FILE);
    ShowDeviceInfo(TheMainDialog());
    SetDlgItemTextA(dialog, IDC_FOOTER, kFooterText);
    SetDlgItemTextA(dialog, IDC_CONNECTION_HINT, kConnectionHint);
    SetTimer(dialog, IDT_REFRESH, kDialogRefreshPeriodMs, nullptr);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ApplicationIcon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ApplicationIcon));
    return 1;
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return InitMainDialog(dialog);
        case WM_TIMER:
            if (wParam != IDT_REFRESH) return FALSE;
            OnRefreshTimer(dialog);
            return TRUE;
        case WM_CTLCOLORSTATIC:
            // The read-only log asks for static colours; it alone is white.
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_STATUS_LOG))
                return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
            return 0;
        case WM_COMMAND:
            return OnCommand(dialog, LOWORD(wParam));
        case WM_DEVICECHANGE:
            // A device came or went: the scanner looks at once. The message
            // is left to the dialog's default handling.
            os::NotifyDeviceNodesChanged();
            return FALSE;
        case WM_CLOSE:
            KillTimer(dialog, IDT_REFRESH);
            EndDialog(dialog, 0);
            DestroyWindow(dialog);
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return TRUE;
        default:
            return TheMainDialog().HandleCall(message, wParam, lParam) ? TRUE : FALSE;
    }
}
