// Drives a running Brimlo.exe as a person would, through window messages
// only: it starts the program, finds its dialog, reads the controls' texts,
// states and positions, clicks buttons, answers the open-file dialog and
// presses Esc. One scenario per run; the first line that begins with "FAIL"
// names what was wrong, and the exit code is 1. Every wait is bounded.
// Arguments and texts are UTF-8 in the driver: it reads its command line and
// the controls in wide form, so names outside the ANSI code page come
// through whole.
//
//   dialog_driver start-state EXE
//   dialog_driver update EXE FILE.tfw STATE WORKDIR
//   dialog_driver signed-update EXE FILE.tfw STATE CONFIG SIGNATURE_LINE
//   dialog_driver resume EXE FILE.tfw STATE SLOW_CONFIG
//   dialog_driver single-instance EXE
//   dialog_driver version-line EXE EXPECTED
//   dialog_driver ready EXE       (leaves the program running; for bench/)
//   dialog_driver close EXE       (closes a running copy with __donotrun__)
#include "os/win32/windows_headers.h"
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// WaitUntil sleeps this long between two looks, so a state that lasts less than about 20 ms can
// pass unseen.
constexpr DWORD kPollMs = 20;
constexpr DWORD kStartWaitMs = 60000;   // Wine may take long to start a program under load
constexpr DWORD kDeviceWaitMs = 30000;  // the simulated controller found and its path known
constexpr DWORD kUpdateWaitMs = 180000; // a whole update
// Also bounds the wait for the copy that Resume kills and for the window that Close expects to
// vanish.
constexpr DWORD kExitWaitMs = 30000;

// Start adds each process handle here and Fail goes through them. The handles stay open, so the
// list may hold processes that have already ended. A scenario that returns normally terminates
// nothing through it, which is how Ready leaves its program running.
std::vector<HANDLE> Started;  // ended on failure

// Ends the whole run from any depth, also from inside a condition that WaitUntil is polling.
// Callers rely on it not returning: after a check they use the handle or value without another
// test.
[[noreturn]] void Fail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("FAIL: ", stdout);
    std::vprintf(format, arguments);
    std::fputs("\n", stdout);
    va_end(arguments);
    std::fflush(stdout);
    // A copy left behind would disturb the next scenario, because a further start is expected to
    // end at once and only bring the running copy to the front.
    for (HANDLE process : Started) TerminateProcess(process, 99);
    std::exit(1);
}

void Note(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    std::fputs("\n", stdout);
    va_end(arguments);
    // Flushed line by line, so the progress up to that point is in the output even if the driver
    // itself is killed.
    std::fflush(stdout);
}

// Polls `done` every kPollMs for up to `limitMs`; false on time-out.
bool WaitUntil(DWORD limitMs, const std::function<bool()>& done) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: a start of
    // 0xFFFFFFF0 and a present count of 0x10 give 32 ms.
    const DWORD start = GetTickCount();
    for (;;) {
        // The condition comes before the clock, so it is tried at least once and a success at the
        // last look still counts. The limit is not exact: a condition that sends messages to a
        // busy program can itself take seconds.
        if (done()) return true;
        if (GetTickCount() - start > limitMs) return false;
        Sleep(kPollMs);
    }
}

struct Program {
    PROCESS_INFORMATION info{};
    // Tick count from just before CreateProcess, so times measured from it include the creation of
    // the process.
    DWORD startedAt = 0;
};

Program Start(const std::string& exe, const std::string& arguments) {
    // The quotes keep a path with spaces together as the program's first argument. CreateProcessA
    // takes a pointer to non-const text, hence a string of our own whose buffer can be passed.
    std::string commandLine = "\"" + exe + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    Program program;
    program.startedAt = GetTickCount();
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &program.info))
        Fail("CreateProcess %s failed (%lu)", exe.c_str(), GetLastError());
    Started.push_back(program.info.hProcess);
    return program;
}

DWORD WaitForExit(const Program& program) {
    // Only an ended process gets past this line, so the code read below is a real exit code and
    // not the STILL_ACTIVE value of a running one.
    if (WaitForSingleObject(program.info.hProcess, kExitWaitMs) != WAIT_OBJECT_0) Fail("the program did not end");
    DWORD code = 0;
    GetExitCodeProcess(program.info.hProcess, &code);
    return code;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string ClassOf(HWND window) {
    // Starts as zeros, so a window that has gone gives an empty name, which equals none of the
    // classes looked for.
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The window's text as the wide call reads it, in UTF-8.
std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 5000, &length)) return "<no answer>";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_BLOCK, 5000,
                        &copied);
    text.resize(copied);
    return Utf8(text);
}

DWORD ProcessOf(HWND window) {
    // Stays 0 when the window has gone in the meantime, and no started program has that id.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// A visible top-level dialog of `process` with this caption.
HWND FindDialog(DWORD process, const char* caption) {
    // The callback must be a plain function pointer, so its lambda can capture nothing. What to
    // look for and what was found travel in this struct through the LPARAM.
    struct Search {
        DWORD process;
        const char* caption;
        HWND found;
    } search{process, caption, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(context);
            // The order of the tests matters: TextOf sends messages and may wait for seconds, so
            // it comes last and reaches only visible dialogs of the wanted process. "#32770" is
            // the system's window class for dialogs, which the main dialog and the open-file
            // dialog share; the caption tells them apart.
            if (ProcessOf(window) == s.process && ClassOf(window) == "#32770" && IsWindowVisible(window) &&
                TextOf(window) == s.caption) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The first descendant with this class and id.
HWND FindDescendant(HWND parent, const char* className, int id) {
    struct Search {
        const char* className;
        int id;
        HWND found;
    } search{className, id, nullptr};
    // Goes down through all levels, whereas GetDlgItem sees direct children only. The open-file
    // dialog nests its file-name field inside other controls, so Control would not find it.
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(context);
            if (GetDlgCtrlID(window) == s.id && ClassOf(window) == s.className) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForMainDialog(const Program& program) {
    HWND dialog = nullptr;
    // The condition also stores the handle it found, so `dialog` is valid once the wait succeeds.
    if (!WaitUntil(kStartWaitMs, [&] { return (dialog = FindDialog(program.info.dwProcessId, "Brimlo")) != nullptr; }))
        Fail("no dialog titled \"Brimlo\" appeared");
    Note("dialog shown %lu ms after the start", GetTickCount() - program.startedAt);
    return dialog;
}

HWND Control(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    // Does not wait: the controls are expected to exist as soon as the dialog is visible. Inside a
    // poll, a dialog that closes early therefore ends the run here at once and not after the full
    // time limit.
    if (control == nullptr) Fail("control %d is missing", id);
    return control;
}

int ProgressOf(HWND dialog) {
    DWORD_PTR position = 0;
    // The position comes back as the message's result, so no buffer has to be shared with the
    // other process.
    SendMessageTimeoutA(Control(dialog, 1008), PBM_GETPOS, 0, 0, SMTO_BLOCK, 5000, &position);
    return static_cast<int>(position);
}

// A click as the user makes it: only on a visible, enabled button.
void Click(HWND dialog, int id, const char* name) {
    HWND button = Control(dialog, id);
    if (!IsWindowVisible(button) || !IsWindowEnabled(button)) Fail("\"%s\" cannot be clicked now", name);
    // Posted, not sent: the click on "Update Start" opens a modal dialog, and a sent message could
    // hold the driver until that dialog closes, though it is the driver that must answer it. The
    // click may not have taken effect on return, so callers poll for its result.
    PostMessageA(button, BM_CLICK, 0, 0);
}

// A posted key goes through the program's message queue like a typed one, while a sent one would
// go straight to the window procedure. The last value holds a repeat count of 1 and scan code 1,
// which is Esc.
void PressEscape(HWND dialog) { PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001); }

// Looks once, so it suits text that has already settled; WaitForText is for text still on its way.
void ExpectText(HWND dialog, int id, const std::string& expected) {
    const std::string text = TextOf(Control(dialog, id));
    if (text != expected) Fail("control %d reads \"%s\", expected \"%s\"", id, text.c_str(), expected.c_str());
}

void WaitForText(HWND dialog, int id, const std::string& expected, DWORD limitMs) {
    // On time-out ExpectText reads the control once more: it reports the text as it is then, or
    // passes if the right text arrived just after the last look.
    if (!WaitUntil(limitMs, [&] { return TextOf(Control(dialog, id)) == expected; }))
        ExpectText(dialog, id, expected);
}

constexpr const char* kNoTouchscreen = " No Touchscreen.";
constexpr const char* kSimulatedIdentity =
    " Manufacture : Brimlo\r\n Product : Simulated Touch Controller\r\n Version : R123";

// The template, in dialog units: every control where the dialog must show it.
struct ExpectedControl {
    int id;
    const char* className;
    // In dialog units; ExpectLayout turns them into pixels.
    int x, y, width, height;
    bool visible;
};
// The order of the rows is part of the check: ExpectLayout expects the dialog's children in
// exactly this sequence. Hidden controls are listed too and must also have the right place and
// size.
constexpr ExpectedControl kTemplate[] = {
    {1000, "Button", 161, 6, 116, 24, true},
    {1019, "Button", 15, 40, 25, 11, true},
    {1003, "Edit", 11, 101, 264, 46, true},
    {1008, "msctls_progress32", 11, 154, 264, 7, true},
    {1011, "Static", 0, 189, 289, 12, true},
    {1004, "Static", 14, 68, 257, 27, true},
    {1015, "Button", 11, 57, 264, 41, true},
    {1009, "Button", 0, 116, 246, 17, false},
    {1010, "Static", 11, 167, 262, 18, true},
    {1018, "Static", 14, 11, 104, 8, true},
    {1016, "Button", 11, 31, 264, 24, true},
    {1020, "Static", 40, 41, 228, 9, true},
    {2, "Button", 231, 27, 28, 14, false},
    {1005, "Button", 13, 6, 62, 12, false},
    {1007, "Button", 13, 18, 62, 12, false},
};
constexpr int kTemplateWidth = 289, kTemplateHeight = 201;

// Dialog units scale by the dialog font's base units; the client area is
// the template's 289 x 201 units, which gives the scale.
void ExpectLayout(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    // With a client area of 578 x 402 pixels both scales are 2, so control 1000 at 161,6 with 116
    // x 24 units is expected at 322,12 with 232 x 48 pixels.
    const double scaleX = static_cast<double>(client.right) / kTemplateWidth;
    const double scaleY = static_cast<double>(client.bottom) / kTemplateHeight;
    int order = 0;
    HWND previous = nullptr;
    for (const ExpectedControl& expected : kTemplate) {
        HWND control = Control(dialog, expected.id);
        if (ClassOf(control) != expected.className)
            Fail("control %d is a %s, expected %s", expected.id, ClassOf(control).c_str(), expected.className);
        if ((IsWindowVisible(control) != FALSE) != expected.visible)
            Fail("control %d is %s", expected.id, expected.visible ? "hidden" : "visible");
        RECT box{};
        GetWindowRect(control, &box);
        // From screen to client coordinates, with the rectangle taken as two points. The
        // template's positions count from the client area's corner.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
        const double want[4] = {expected.x * scaleX, expected.y * scaleY, expected.width * scaleX,
                                expected.height * scaleY};
        const long got[4] = {box.left, box.top, box.right - box.left, box.bottom - box.top};
        for (int i = 0; i < 4; ++i) {
            // The client area and every control are rounded to whole pixels separately, so an
            // exact match cannot be asked for.
            if (std::fabs(got[i] - want[i]) > 2.5)
                Fail("control %d lies at %ld,%ld %ldx%ld pixels, expected about %.0f,%.0f %.0fx%.0f", expected.id,
                     got[0], got[1], got[2], got[3], want[0], want[1], want[2], want[3]);
        }
        // Template order is the order of the dialog's children.
        HWND next = previous == nullptr ? GetWindow(dialog, GW_CHILD) : GetWindow(previous, GW_HWNDNEXT);
        // The walk starts at the first child and takes one sibling per row, so an additional
        // control between two rows fails here as well as a swapped pair.
        if (next != control) Fail("control %d is not child %d of the dialog", expected.id, order);
        previous = control;
        ++order;
    }
}

// Looks once at everything, so it must run right after the dialog appears and without a
// controller, whose arrival would enable "Update Start". Control 1004 is left to the caller, since
// its text may come later.
void ExpectStartState(HWND dialog) {
    if (TextOf(dialog) != "Brimlo") Fail("the caption reads \"%s\"", TextOf(dialog).c_str());
    ExpectText(dialog, 1018, "Brimlo 2.61.0R06014");
    ExpectText(dialog, 1003, "");
    ExpectText(dialog, 1020, "");
    for (int id : {1000, 1019})
        if (IsWindowEnabled(Control(dialog, id))) Fail("control %d is enabled at start", id);
    // Both choices are hidden in the template, so their check state is the only sign of which one
    // is selected.
    if (SendMessageA(Control(dialog, 1007), BM_GETCHECK, 0, 0) != BST_CHECKED) Fail("\"Local File\" is not checked");
    if (SendMessageA(Control(dialog, 1005), BM_GETCHECK, 0, 0) != BST_UNCHECKED) Fail("\"Internet\" is checked");
    if (ProgressOf(dialog) != 0) Fail("the bar is not at 0");
    const LONG style = GetWindowLongA(dialog, GWL_STYLE);
    const LONG exStyle = GetWindowLongA(dialog, GWL_EXSTYLE);
    // Compared with the whole mask, because a plain non-zero test would pass with just one of the
    // bits; WS_CAPTION alone consists of two.
    if ((style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)) != (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX) ||
        (style & WS_MAXIMIZEBOX) != 0 || (exStyle & WS_EX_APPWINDOW) == 0)
        Fail("the dialog's styles are %08lx %08lx", style, exStyle);
    const LONG logStyle = GetWindowLongA(Control(dialog, 1003), GWL_STYLE);
    // These bits must all be present; further style bits are allowed.
    const LONG logWanted = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL;
    if ((logStyle & logWanted) != logWanted) Fail("the status log's style is %08lx", logStyle);
    ExpectLayout(dialog);
}

void CloseWithEscape(const Program& program, HWND dialog) {
    PressEscape(dialog);
    // The dialog handle is dead after this, so closing has to be a scenario's last step with that
    // dialog.
    const DWORD code = WaitForExit(program);
    if (code != 0) Fail("the program ended with %lu after Esc", code);
}

int StartState(const std::string& exe) {
    Program program = Start(exe, "");
    HWND dialog = WaitForMainDialog(program);
    ExpectStartState(dialog);
    // No controller: the text stays after the first refreshes too.
    WaitForText(dialog, 1004, kNoTouchscreen, kDeviceWaitMs);
    const DWORD now = GetTickCount();
    // A plain pause of a little over 2.2 seconds, long enough for two once-a-second refreshes. The
    // condition ends it and the limit is only a backstop, so the result is not used.
    WaitUntil(2500, [&] { return GetTickCount() - now > 2200; });
    ExpectText(dialog, 1004, kNoTouchscreen);
    if (IsWindowEnabled(Control(dialog, 1000))) Fail("\"Update Start\" was enabled with no controller");
    CloseWithEscape(program, dialog);
    return 0;
}

// The device is found and "Update Start" enabled, with the controller's
// identity shown from that moment on, not only from the dialog's next
// once-a-second refresh; `since` names the moment the time is counted from.
void WaitForReady(HWND dialog, DWORD from, const char* since = "the dialog") {
    if (!WaitUntil(kDeviceWaitMs, [&] { return IsWindowEnabled(Control(dialog, 1000)) != FALSE; }))
        Fail("\"Update Start\" was not enabled; 1004 reads \"%s\"", TextOf(Control(dialog, 1004)).c_str());
    const std::string shown = TextOf(Control(dialog, 1004));
    if (shown != kSimulatedIdentity) Fail("\"Update Start\" was enabled while 1004 read \"%s\"", shown.c_str());
    Note("controller shown and \"Update Start\" enabled %lu ms after %s", GetTickCount() - from, since);
}

// Clicks "Update Start" and answers the open-file dialog with `file`.
void StartUpdate(const Program& program, HWND dialog, const std::string& file) {
    Click(dialog, 1000, "Update Start");
    HWND open = nullptr;
    if (!WaitUntil(kDeviceWaitMs, [&] { return (open = FindDialog(program.info.dwProcessId, "Open")) != nullptr; }))
        Fail("no open-file dialog appeared");
    if (!WaitUntil(5000, [&] { return ProgressOf(dialog) == 40; })) Fail("the bar is at %d while asking for the file", ProgressOf(dialog));
    if (IsWindowEnabled(Control(dialog, 1000)) || IsWindowEnabled(Control(dialog, 1019)))
        Fail("a button is enabled while the file is asked for");
    HWND name = FindDescendant(open, "Edit", 1148);
    HWND openButton = FindDescendant(open, "Button", IDOK);
    if (name == nullptr || openButton == nullptr) Fail("the open-file dialog has no file-name field or button");
    const std::wstring wideFile = Wide(file);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wideFile.c_str()));
    PostMessageA(openButton, BM_CLICK, 0, 0);
    if (!WaitUntil(kDeviceWaitMs, [&] { return !IsWindow(open); })) Fail("the open-file dialog did not close");
}

// Compared as the entire log, so a missing, repeated or additional line fails. A resumed update
// lacks the first four lines, since it does not ask for a file.
constexpr const char* kUpdateLog =
    " Touchscreen update start.\r\n Select update file.\r\n Ready to update file.\r\n"
    " Touchscreen update is ready.\r\n Download mode start.\r\n Updating...\r\n Verifying...\r\n"
    " Success to update Touchscreen\r\n";
constexpr const char* kSuccessLine = " Success to update Touchscreen\r\n";

bool LogHas(HWND dialog, const char* line) { return TextOf(Control(dialog, 1003)).find(line) != std::string::npos; }

// Waits for success and checks the bar's values on the way: stages only,
// never going back. The bar holds 100 only until the restarted controller
// leaves the bus, which may be quicker than the bar's once-a-second refresh,
// so a drop to 0 may come straight after 90.
void FollowUpdate(HWND dialog, DWORD process, bool dialogAllowed) {
    // Starts with one value and grows only on a change, so back() is valid throughout. Quick
    // stages may fall between two looks, which is why a skipped stage is accepted and only unknown
    // or falling values fail.
    std::vector<int> seen{ProgressOf(dialog)};
    const bool done = WaitUntil(kUpdateWaitMs, [&] {
        if (!dialogAllowed && FindDialog(process, "Open") != nullptr) Fail("the resumed update asked for a file");
        const int position = ProgressOf(dialog);
        if (position != seen.back()) seen.push_back(position);
        // Tested after the bar was sampled, so the list includes a value from the same look that
        // found success.
        return LogHas(dialog, kSuccessLine);
    });
    // Drops the final fall to 0 described above: 40 60 90 0 becomes 40 60 90 and passes. The size
    // test keeps a list that holds nothing but 0 from becoming empty.
    if (done && seen.size() > 1 && seen.back() == 0) seen.pop_back();
    std::string stages;
    for (int value : seen) stages += " " + std::to_string(value);
    Note("bar values seen:%s", stages.c_str());
    if (!done) Fail("no success; the log reads \"%s\"", TextOf(Control(dialog, 1003)).c_str());
    for (size_t i = 0; i < seen.size(); ++i) {
        bool stage = false;
        for (int value : {0, 5, 40, 45, 50, 60, 70, 80, 90, 100}) stage |= seen[i] == value;
        if (!stage) Fail("the bar showed %d, which is no stage", seen[i]);
        // A 0 in the middle is a known stage but still fails here: 45 0 50 is reported as going
        // back from 45 to 0.
        if (i > 0 && seen[i] < seen[i - 1]) Fail("the bar went back from %d to %d", seen[i - 1], seen[i]);
    }
}

// After success: the controller returns, the bar drops to 0, the button comes back.
void WaitForReturn(HWND dialog) {
    // All three must hold at one look; any of them alone could still be a passing state while the
    // controller restarts.
    if (!WaitUntil(kDeviceWaitMs, [&] {
            return ProgressOf(dialog) == 0 && IsWindowEnabled(Control(dialog, 1000)) &&
                   TextOf(Control(dialog, 1004)) == kSimulatedIdentity;
        }))
        Fail("after success the bar stays at %d, \"Update Start\" %s, 1004 reads \"%s\"", ProgressOf(dialog),
             IsWindowEnabled(Control(dialog, 1000)) ? "enabled" : "disabled", TextOf(Control(dialog, 1004)).c_str());
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Keeps the path up to and including the last backslash, so C:\t\Brimlo.exe gives C:\t\Brimlo.ini.
// Without a backslash npos + 1 wraps to 0 and the bare file name remains.
std::string SettingsFileBeside(const std::string& exe) { return exe.substr(0, exe.find_last_of('\\') + 1) + "Brimlo.ini"; }

// Asks the test script for a screenshot and waits for it.
void TakeScreenshot(const std::string& workDir) {
    // A handshake through two files, of which only the existence counts. The work directory must
    // not hold a shot-done from an earlier run, or the wait ends before a picture is taken.
    const std::string ready = workDir + "\\shot-ready", done = workDir + "\\shot-done";
    HANDLE file = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot write %s", ready.c_str());
    // Closed before the wait, because the file was opened without sharing and the script could not
    // open it until then.
    CloseHandle(file);
    if (!WaitUntil(30000, [&] { return FileExists(done); })) Fail("no screenshot was taken");
}

// A signed file with the maker's key in trusted-keys beside the program: the
// usual log with one line naming the key under " Ready to update file.".
int SignedUpdate(const std::string& exe, const std::string& file, const std::string& state, const std::string& config,
                 const std::string& signatureLine) {
    Program program = Start(exe, "--simulate --sim-config \"" + config + "\" --sim-state \"" + state + "\"");
    HWND dialog = WaitForMainDialog(program);
    // The configuration's controller, of model 15.
    if (!WaitUntil(kDeviceWaitMs, [&] {
            return IsWindowEnabled(Control(dialog, 1000)) != FALSE &&
                   TextOf(Control(dialog, 1004)).find(" Product : Touch Panel 15\r\n") != std::string::npos;
        }))
        Fail("the model-15 controller was not shown; 1004 reads \"%s\"", TextOf(Control(dialog, 1004)).c_str());
    StartUpdate(program, dialog, file);
    FollowUpdate(dialog, program.info.dwProcessId, true);
    std::string expected = kUpdateLog;
    const std::string ready = " Ready to update file.\r\n";
    expected.insert(expected.find(ready) + ready.size(), " " + signatureLine + "\r\n");
    ExpectText(dialog, 1003, expected);
    // The controller back in normal mode: the bar at 0, the button again.
    if (!WaitUntil(kDeviceWaitMs, [&] { return ProgressOf(dialog) == 0 && IsWindowEnabled(Control(dialog, 1000)); }))
        Fail("after success the bar stays at %d", ProgressOf(dialog));
    CloseWithEscape(program, dialog);
    return 0;
}

int Update(const std::string& exe, const std::string& file, const std::string& state, const std::string& workDir) {
    Program program = Start(exe, "--simulate --sim-state \"" + state + "\"");
    HWND dialog = WaitForMainDialog(program);
    WaitForReady(dialog, GetTickCount());
    StartUpdate(program, dialog, file);
    FollowUpdate(dialog, program.info.dwProcessId, true);
    ExpectText(dialog, 1003, kUpdateLog);
    const std::string label = " " + file.substr(file.find_last_of('\\') + 1);
    WaitForText(dialog, 1020, label, 5000);
    // The flow deletes the file right after it writes the success line.
    if (!WaitUntil(5000, [&] { return !FileExists(SettingsFileBeside(exe)); }))
        Fail("Brimlo.ini is left after success");
    WaitForReturn(dialog);
    // The picture of the README: the update's log, and the controller back
    // with its new identity.
    TakeScreenshot(workDir);

    // "Clear" forgets the file: disabled at once, the label empty from the next tick.
    if (!WaitUntil(5000, [&] { return IsWindowEnabled(Control(dialog, 1019)) != FALSE; }))
        Fail("\"Clear\" is not enabled after the update");
    Click(dialog, 1019, "Clear");
    if (!WaitUntil(2000, [&] { return !IsWindowEnabled(Control(dialog, 1019)); })) Fail("\"Clear\" stays enabled");
    WaitForText(dialog, 1020, "", 3000);
    ExpectText(dialog, 1003, kUpdateLog);
    CloseWithEscape(program, dialog);
    return 0;
}

int Resume(const std::string& exe, const std::string& file, const std::string& state, const std::string& slowConfig) {
    // Only this run gets the slow configuration, which has to stretch programming enough for a
    // poll to catch it and cut it off. Both runs name the same state file.
    Program first = Start(exe, "--simulate --sim-config \"" + slowConfig + "\" --sim-state \"" + state + "\"");
    HWND dialog = WaitForMainDialog(first);
    WaitForReady(dialog, GetTickCount());
    StartUpdate(first, dialog, file);
    if (!WaitUntil(kUpdateWaitMs, [&] {
            // Asks for the log line and the controller's status together, so the cut falls in
            // programming and not just before it.
            return LogHas(dialog, " Updating...\r\n") && TextOf(Control(dialog, 1004)) == " Download mode is activated";
        }))
        Fail("the first run did not reach programming; the log reads \"%s\"", TextOf(Control(dialog, 1003)).c_str());
    if (LogHas(dialog, kSuccessLine)) Fail("the first run ended before it could be cut off");
    // Gives the program no chance to save or tidy up, so whatever the second run resumes from must
    // already be on disk.
    TerminateProcess(first.info.hProcess, 9);
    // Waits for the real end; otherwise the second start could meet the first copy still alive and
    // give way to it.
    WaitForSingleObject(first.info.hProcess, kExitWaitMs);
    Note("first run killed while programming");
    if (!FileExists(SettingsFileBeside(exe))) Fail("Brimlo.ini is missing after the cut");

    Program second = Start(exe, "--simulate --sim-state \"" + state + "\"");
    dialog = WaitForMainDialog(second);
    // There is no WaitForReady and no click before this: the program has to carry on by itself,
    // and `false` turns an open-file dialog into a failure.
    FollowUpdate(dialog, second.info.dwProcessId, false);
    ExpectText(dialog, 1003, " Download mode start.\r\n Updating...\r\n Verifying...\r\n Success to update Touchscreen\r\n");
    if (FileExists(SettingsFileBeside(exe))) Fail("Brimlo.ini is left after the resumed update");
    WaitForReturn(dialog);
    CloseWithEscape(second, dialog);
    return 0;
}

// A window of the driver's own, to take the foreground from the first copy.
HWND MakeForegroundWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "BrimloDriverWindow";
    RegisterClassA(&windowClass);
    // A failed registration of the class needs no check of its own, since it makes this call fail.
    HWND window = CreateWindowA("BrimloDriverWindow", "driver", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) Fail("the driver's own window cannot be made");
    return window;
}

void PumpMessages() {
    // Empties the queue without blocking. The driver has no message loop, so the loops that wait
    // with its own window on screen must call this, or that window would stop responding.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

int SingleInstance(const std::string& exe) {
    Program first = Start(exe, "--simulate");
    HWND dialog = WaitForMainDialog(first);
    WaitForReady(dialog, GetTickCount());

    // The first copy may already be in front, and then the check on the second start would prove
    // nothing. So the foreground is taken away from it first.
    HWND own = MakeForegroundWindow();
    if (!WaitUntil(5000, [&] {
            PumpMessages();
            // Repeated at each look, because the system may refuse a request to change the
            // foreground.
            SetForegroundWindow(own);
            return GetForegroundWindow() == own;
        }))
        Fail("the driver's window cannot take the foreground");
    // Started while the driver owns the foreground; Windows lets a process started by the
    // foreground process set the foreground window.
    Program second = Start(exe, "--simulate");
    DWORD code = WaitForExit(second);
    if (code != 0) Fail("the second start ended with %lu", code);
    if (!WaitUntil(5000, [&] {
            PumpMessages();
            return GetForegroundWindow() == dialog;
        }))
        Fail("the second start did not bring the first copy to the front");
    // A zero time-out only asks whether the process has ended and does not wait.
    if (WaitForSingleObject(first.info.hProcess, 0) == WAIT_OBJECT_0) Fail("the first copy ended");
    Note("second start: exit 0, first copy in front");

    // The token sits inside a longer word here and must still be recognised. Two endings are
    // checked: this start's own, then that of the running copy.
    Program closer = Start(exe, "--simulate a__donotrun__b");
    code = WaitForExit(closer);
    if (code != 0) Fail("the __donotrun__ start ended with %lu", code);
    code = WaitForExit(first);
    if (code != 0) Fail("the running copy ended with %lu after __donotrun__", code);
    Note("__donotrun__ closed the running copy");

    // With no copy running the token just ends the start.
    Program alone = Start(exe, "__donotrun__");
    if (WaitForExit(alone) != 0) Fail("a lone __donotrun__ start did not end with 0");
    if (FindDialog(alone.info.dwProcessId, "Brimlo") != nullptr) Fail("a lone __donotrun__ start showed its dialog");
    DestroyWindow(own);
    return 0;
}

int VersionLine(const std::string& exe, const std::string& expected) {
    Program program = Start(exe, "");
    HWND dialog = WaitForMainDialog(program);
    // Compares the whole line, so EXPECTED must include the program name as well as the version.
    ExpectText(dialog, 1018, expected);
    CloseWithEscape(program, dialog);
    return 0;
}

// Starts the program on the simulated controller and leaves it running
// once it is idle: the controller shown and "Update Start" enabled.
int Ready(const std::string& exe) {
    Program program = Start(exe, "--simulate");
    HWND dialog = WaitForMainDialog(program);
    // Counts from the start of the process, unlike the other scenarios, which count from the
    // appearance of the dialog.
    WaitForReady(dialog, program.startedAt, "the start");
    return 0;
}

int Close(const std::string& exe) {
    Program closer = Start(exe, "__donotrun__");
    if (WaitForExit(closer) != 0) Fail("the __donotrun__ start did not end with 0");
    // The running copy was started by another run of the driver, so there is no process handle to
    // wait on. Its window title is the only thing to watch, whichever process owns it.
    if (!WaitUntil(kExitWaitMs, [] { return FindWindowA(nullptr, "Brimlo") == nullptr; }))
        Fail("the running copy did not close");
    return 0;
}

// The arguments in UTF-8, from the wide command line.
std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) Fail("the command line cannot be read (%lu)", GetLastError());
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace

int main() {
    const std::vector<std::string> a = Arguments();
    const int argc = static_cast<int>(a.size());
    if (argc == 3 && a[1] == "start-state") return StartState(a[2]);
    if (argc == 6 && a[1] == "update") return Update(a[2], a[3], a[4], a[5]);
    if (argc == 7 && a[1] == "signed-update") return SignedUpdate(a[2], a[3], a[4], a[5], a[6]);
    if (argc == 6 && a[1] == "resume") return Resume(a[2], a[3], a[4], a[5]);
    if (argc == 3 && a[1] == "single-instance") return SingleInstance(a[2]);
    if (argc == 4 && a[1] == "version-line") return VersionLine(a[2], a[3]);
    if (argc == 3 && a[1] == "ready") return Ready(a[2]);
    if (argc == 3 && a[1] == "close") return Close(a[2]);
    std::fputs("usage: dialog_driver start-state|update|signed-update|resume|single-instance|version-line|ready|close EXE ...\n",
               stderr);
    return 2;
}
