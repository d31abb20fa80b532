// brimlo-cli update: the whole update flow as the dialog tool runs it. The
// same start-up (status log, device manager, monitor loop, settings file),
// the same flows, and a terminal window in place of the dialog: the command
// presses "Update Start" once the monitor loop enables it for a controller
// in normal mode, and FILE.tfw answers the open-file step. With --internet
// the file comes from the firmware server of the installation's FTP
// settings instead (the internet source of the dialog's radio buttons); it
// is checked like a local file before anything is sent to the controller. A
// controller already in download mode is left to the monitor loop: it takes
// up the update that Brimlo.ini names, or asks for a file.
//
// Exit code 0 once the update succeeded and the controller came back, 1
// when it failed, was refused or was stopped by Ctrl-C (Brimlo.ini then
// keeps its entry), 2 for a wrong command line. It holds the single-instance
// mutex of the dialog tool for its whole run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/device_link.h"
#include "app/monitor_loop.h"
#include "app/settings_file.h"
#include "app/shell_state.h"
#include "app/single_instance.h"
#include "app/status_log.h"
#include "app/update_control.h"
#include "cli_support.h"
#include "commands.h"
#include "object_tag.h"
#include "devman/tv_dev_man.h"
#include "internet/ftp_client.h"
#include "os/thread.h"
#include "simulation_options.h"
#include "stop_signal.h"
#include "support/number_text.h"
#include "terminal_window.h"

namespace {

constexpr const char* kUsage =
    "update [FILE.tfw | --internet] [--simulate [--sim-config F] [--sim-state F] [--sim-memory-out F]] [--yes|--no] "
    "[--wait SECONDS]";
constexpr uint32_t kPollMs = 50;
// After success the controller restarts; this long it may take to return.
constexpr uint32_t kReturnWaitMs = 15000;
// How long a finished update thread may take to end before the process
// leaves without waiting for it, as the dialog tool does.
constexpr uint32_t kThreadEndWaitMs = 3000;

struct UpdateOptions {
    SimulationOptions simulation;
    std::string firmwarePath;
    bool internet = false;
    YesNoAnswer yesNo = YesNoAnswer::Ask;
    uint32_t waitSeconds = 10;  // for a controller to show up
};

bool ParseOptions(const Arguments& arguments, UpdateOptions& options) {
    Arguments rest = arguments;
    std::string error;
    if (!TakeSimulationOptions(rest, kSimStateOption | kSimMemoryOutOption, options.simulation, error))
        return Fail(error), false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool hasValue = i + 1 < rest.size();
        if (rest[i] == "--internet" && !options.internet) {
            options.internet = true;
        } else if (rest[i] == "--yes" || rest[i] == "--no") {
            if (options.yesNo != YesNoAnswer::Ask) return false;
            options.yesNo = rest[i] == "--yes" ? YesNoAnswer::Yes : YesNoAnswer::No;
        } else if (rest[i] == "--wait" && hasValue) {
            uint64_t seconds = 0;
            if (!ParseUnsignedNumber(rest[++i], 86400, seconds)) return false;
            options.waitSeconds = static_cast<uint32_t>(seconds);
        } else if (!rest[i].empty() && rest[i][0] != '-' && options.firmwarePath.empty()) {
            options.firmwarePath = rest[i];
        } else {
            return false;
        }
    }
    // The internet source brings its own file.
    return !(options.internet && !options.firmwarePath.empty());
}

bool ControllerInNormalMode() {
    const int32_t productId = CurrentProductId();
    return productId != 0 && productId != kBootloaderProductId;
}

enum class Outcome { Running, Succeeded, Failed, NoController, NoFile, Stopped };

// Runs the flows until the update has ended one way or the other.
Outcome Drive(TerminalWindow& window, const UpdateOptions& options) {
    const uint32_t startMs = os::TickCountMs();
    bool pressed = false;
    bool succeeded = false;
    uint32_t succeededAtMs = 0;
    for (;;) {
        if (StopSignalled()) return Outcome::Stopped;
        if (window.Succeeded()) {
            if (!succeeded) {
                succeeded = true;
                succeededAtMs = os::TickCountMs();
            }
            // Done once the restarted controller is back in normal mode and
            // the window has shown the progress back at idle (the value is
            // stored before it is shown).
            if (window.ShownProgress() == kProgressIdle && ControllerInNormalMode()) return Outcome::Succeeded;
            if (os::TickCountMs() - succeededAtMs > kReturnWaitMs) return Outcome::Succeeded;
        } else if (window.FellBack() || (UpdateFinished == 1 && OverallProgress != kProgressSucceeded)) {
            return window.NoFileToGive() ? Outcome::NoFile : Outcome::Failed;
        } else if (!pressed && !window.Started()) {
            // The user's press, on this thread as on the dialog's.
            if (window.IsControlEnabled(kUpdateStartButton) && ControllerInNormalMode()) {
                pressed = true;
                OnUpdateStart(window);
            } else if (os::TickCountMs() - startMs > options.waitSeconds * 1000u) {
                return Outcome::NoController;
            }
        }
        os::SleepMs(kPollMs);
    }
}

// What is left after the run: the simulated controller's state and memory.
bool KeepSimulation(const UpdateOptions& options, SimulatedController& simulation) {
    std::string error;
    bool kept = true;
    if (!simulation.KeepState(true, error)) {
        Fail(error);
        kept = false;
    }
    if (!WriteSimulatedMemory(simulation, options.simulation.memoryOutPath, error)) {
        Fail(error);
        kept = false;
    }
    return kept;
}

int Report(Outcome outcome) {
    switch (outcome) {
        case Outcome::Succeeded:
            return kExitSuccess;
        case Outcome::NoController:
            return Fail("No Touchscreen found.");
        case Outcome::NoFile:
            return Fail("no firmware file was given: name one on the command line or answer on a terminal");
        case Outcome::Stopped: {
            std::error_code ignored;
            if (!std::filesystem::exists(SettingsFilePath, ignored)) return Fail("stopped");
            return Fail("stopped; the started update stays pending in " + std::string(SettingsFilePath));
        }
        default:
            return Fail("the update did not succeed");
    }
}

}  // namespace

int RunUpdate(const Arguments& arguments) {
    UpdateOptions options;
    if (!ParseOptions(arguments, options)) return Usage(kUsage);

    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    SingleInstance instance;
    if (!instance.Acquire(kInstanceMutexName + tag)) return Fail(kAnotherInstanceMessage);
    if (!BuildSettingsFilePath()) return Fail("no place for the settings file " + std::string(kSettingsFileName));
    // A file on the command line replaces an update still pending.
    if (!options.firmwarePath.empty()) DeleteSettingsFile();

    // Device files may stay open on the simulated controller to the end.
    static SimulatedController simulation;
    if (!simulation.Start(options.simulation, error)) return Fail(error);

    InstallStopSignalHandlers();
    // Update threads may outlive this function: the window lives as long as
    // the process.
    static TerminalWindow window(options.firmwarePath, options.yesNo);
    ClearStatus();
    auto manager = std::make_unique<tvCTavikDevMan>(ManagerObjectNames::Tagged(tag));
    if (!manager->IsReady()) return Fail("the device manager cannot run: " + manager->ConstructionError());
    DeviceManager = DeviceManagerLink{manager->deviceMutex.value, &manager->cmdOut, &manager->cmdIn,
                                      manager->sharedState};
    if (manager->StartManager() == 0) return Fail("the device manager's threads cannot be started");
    UseInternet = options.internet ? 1 : 0;
    UseLocalFile = options.internet ? 0 : 1;
    WorkerThread monitor;
    monitor.Start(MonitorLoop, nullptr);
    SetMainWindow(&window);

    const Outcome outcome = Drive(window, options);
    window.FinishOutput();

    // Shut-down in the dialog tool's order: the monitor before the manager.
    monitor.Stop();
    const uint32_t endWaitStart = os::TickCountMs();
    while ((RunningUpdateThreads() != 0 || RunningFtpThreads() != 0) &&
           os::TickCountMs() - endWaitStart < kThreadEndWaitMs)
        os::SleepMs(kPollMs);
    const int code = Report(outcome);
    const bool kept = KeepSimulation(options, simulation);
    const int result = kept ? code : kExitFailure;
    if (RunningUpdateThreads() != 0 || RunningFtpThreads() != 0) {
        // An update or FTP thread still works with the manager's blocks: end the
        // process around it, as closing the dialog does.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    SetMainWindow(nullptr);
    DeviceManager = DeviceManagerLink{};
    manager.reset();
    return result;
}
