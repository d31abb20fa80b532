// Brimlo.exe's entry point: the single-instance check, the update session
// (shell/update_session.h: settings file path, status log, device manager,
// monitor thread), the main dialog, the message loop, and shut-down in the
// reverse order.
//
// With --simulate [--sim-config FILE] [--sim-state FILE] the tool runs
// against one simulated HID controller instead of the real buses, for demos
// and tests. The state file follows the controller: it is written whenever
// the controller is seen in another mode and when the tool ends, so that an
// update cut off by a killed process is taken up by the next one, as a real
// controller left in download mode would be.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulated_controller.h"
#include "update/single_instance.h"
#include "shell/app_window.h"
#include "shell/update_session.h"
#include "shell/run_trust.h"
#include "trust/key_ring.h"
#include "trust/machine_policy.h"
#include "dialog/main_dialog.h"
#include "dialog/resource_ids.h"
#include "dialog/version_stamps.h"
#include "os/win32/windows_headers.h"
// After <windows.h>, which it needs.
#include <commctrl.h>

#include "support/oc_hand.h"
#include "support/worker_thread.h"

namespace {

constexpr const char* kCloseRunningCopyToken = "__donotrun__";

// Held from a successful single-instance check until shut-down.
OCHand_CloseHandle InstanceMutex{nullptr};

void ShowStartError(const std::string& text) { MessageBoxA(nullptr, text.c_str(), "Brimlo", MB_OK | MB_ICONERROR); }

// The simulated controller of --simulate. Lives until process exit: device
// files may be open on it to the end.
SimulatedController& TheSimulation() {
    static SimulatedController simulation;
    return simulation;
}

// Writes the simulated controller's state when its mode changed.
void KeepSimulationOnTick() {
    std::string ignored;
    TheSimulation().KeepState(false, ignored);
}

// Stops the monitor thread and waits for it without a time limit. While it
// waits, this thread still answers the window calls the monitor thread may
// be sending it, so that neither waits for the other.
void StopMonitor(WorkerThread& monitor) {
    if (!monitor.stopEvent.IsEmpty()) SetEvent(monitor.stopEvent.value);
    if (monitor.running != 0 && !monitor.thread.IsEmpty()) {
        HANDLE thread = monitor.thread.value;
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG ignored;
            PeekMessageA(&ignored, nullptr, 0, 0, PM_NOREMOVE);
        }
    }
    monitor.Stop();
}

int RunMessageLoop(HINSTANCE instance, HWND dialog) {
    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDC_BRIMLO_ACCELERATORS));
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (accelerators != nullptr && TranslateAcceleratorA(message.hwnd, accelerators, &message)) continue;
        if (IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

// Nonzero when this copy must not run: another copy runs, or the command
// line asks the running copy to close. On zero the instance mutex is held
// for the life of the process.
int CheckSingleInstance(const char* commandLine) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    const DWORD error = GetLastError();
    InstanceMutex.Reset(mutex);
    const bool alreadyRunning = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;

    HWND running = FindWindowA(nullptr, StampTitle().c_str());
    if (running != nullptr) SetForegroundWindow(running);

    if (commandLine != nullptr && std::strstr(commandLine, kCloseRunningCopyToken) != nullptr) {
        if (running != nullptr) PostMessageA(running, WM_DESTROY, 0, 0);
        InstanceMutex.Release();
        return 1;
    }
    if (alreadyRunning) {
        InstanceMutex.Release();
        return 1;
    }
    return 0;
}

namespace {

// The simulated controller the command line asks for, if any; false with
// `error` set. Other arguments are the single-instance check's.
bool StartSimulation(std::string& error) {
    std::vector<std::string> arguments(__argv + 1, __argv + __argc);
    SimulationOptions simulation;
    if (!TakeSimulationOptions(arguments, kSimStateOption, simulation, error) ||
        !TheSimulation().Start(simulation, error))
        return false;
    if (simulation.simulate) SetRefreshHook(KeepSimulationOnTick);
    return true;
}

// The trusted keys: the built-in ones and the trusted-keys folder beside
// the program (a key file that cannot be used adds nothing), and
// AllowUnsignedLocalFiles of brimlo.conf beside the program. The dialog
// shows no warning of its own: with no key known its log stays as it was.
void LoadDialogTrust() {
    auto ring = std::make_shared<KeyRing>();
    std::string ringError;
    LoadKeyRing(KeySources{}, *ring, ringError);
    FirmwareTrust trust{std::move(ring)};
    trust.allowUnsigned = ReadMachinePolicy(MachineSettingsFile()).allowUnsignedLocalFiles;
    SetRunTrust(std::move(trust));
}

// Creates the dialog and runs its messages until it ends; the exit code.
int RunDialog(HINSTANCE instance, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_BRIMLO));
    SetApplicationIcon(icon);
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN_DIALOG), nullptr, MainDialogProc, 0);
    if (dialog == nullptr) return 0;
    SetMainWindow(&TheMainDialog());
    ShowWindow(dialog, showCommand);
    UpdateWindow(dialog);
    const int code = RunMessageLoop(instance, dialog);
    InstanceMutex.Release();
    if (icon != nullptr) DestroyIcon(icon);
    // A close asked for by another start leaves the window standing;
    // taking it down also ends an open-file dialog that it owns.
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    if (CheckSingleInstance(commandLine) != 0) return 0;
    std::string error;
    if (!StartSimulation(error)) {
        ShowStartError(error);
        return 2;
    }
    LoadDialogTrust();

    UpdateSession session;
    UpdateSession::Settings settings;
    // CheckSingleInstance holds the lock, with its window search.
    settings.instanceMutexName.clear();
    settings.stopMonitor = StopMonitor;
    if (!session.Start(settings, error)) {
        ShowStartError("Brimlo cannot start: " + error);
        return 1;
    }

    const int code = RunDialog(instance, showCommand);
    // An update still running stops before its next packet (the controller
    // stays in download mode and the update pending, as after Ctrl-C in the
    // terminal tool); the session waits for its threads before the manager
    // goes.
    session.Shutdown();
    SetMainWindow(nullptr);
    TheSimulation().KeepState(true, error);
    return code;
}
