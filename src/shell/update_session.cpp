// Start-up and shut-down of the update flows.
#include "shell/update_session.h"

#include "shell/device_link.h"
#include "shell/monitor_loop.h"
#include "shell/settings_file.h"
#include "shell/status_log.h"
#include "shell/update_control.h"
#include "update/update_outcome.h"
#include "internet/ftp_client.h"
#include "os/thread.h"
#include "support/timeline.h"
#include "os/private_profile.h"
#include "update/waits.h"

namespace {

// What the flows start from: the settings file's place, no firmware held
// from before (the pending update dropped too when asked), no result, work
// allowed, an empty status. False with `error` set.
bool PrepareFlowState(bool replacePendingUpdate, std::string& error) {
    if (!BuildSettingsFilePath()) {
        const std::string why = os::StateFolderProblem();
        error = std::string("no place for the settings file ") + kSettingsFileName + (why.empty() ? "" : ": " + why);
        return false;
    }
    ForgetPendingFirmware();
    if (replacePendingUpdate) {
        std::string reason;
        if (!DropPendingFirmware(reason)) {
            error = "cannot remove the pending update: " + reason;
            return false;
        }
    }
    ClearUpdateResult();
    AllowUpdateWork();
    ClearStatus();
    return true;
}

}  // namespace

UpdateSession::~UpdateSession() { Shutdown(); }

bool UpdateSession::Start(const Settings& settings, std::string& error) {
    lockRefused_ = false;
    stopMonitor_ = settings.stopMonitor;
    if (!settings.instanceMutexName.empty() && !instance_.Acquire(settings.instanceMutexName)) {
        lockRefused_ = true;
        error = kAnotherInstanceMessage;
        return false;
    }
    if (!settings.runFlows) {
        if (!MakeManager(settings.names, error)) return false;
        manager_->FilterMakerDevices();
        return true;
    }
    if (!PrepareFlowState(settings.replacePendingUpdate, error)) return false;
    if (!MakeManager(settings.names, error)) return false;
    return StartFlows(error);
}

bool UpdateSession::StartFlows(std::string& error) {
    DeviceManager = DeviceManagerLink{manager_->deviceMutex.value, &manager_->cmdOut, &manager_->cmdIn,
                                      manager_->sharedState, &manager_->published};
    if (manager_->StartManager() == 0) {
        error = "the device manager's threads cannot be started";
        Shutdown();
        return false;
    }
    if (monitor_.Start(MonitorLoop, nullptr) == 0) {
        error = "the monitor thread cannot be started";
        Shutdown();
        return false;
    }
    return true;
}

bool UpdateSession::MakeManager(const ManagerObjectNames& names, std::string& error) {
    manager_ = std::make_unique<tvCTavikDevMan>(names);
    if (!manager_->IsReady()) {
        error = "the device manager cannot run: " + manager_->ConstructionError();
        manager_.reset();
        return false;
    }
    // Every state the manager announces, and every new listing, is a change
    // of its own record that a waiting front end looks at (a controller
    // back, its identity read, its interfaces listed at its location).
    manager_->stateListener = [](const SharedDeviceState&) { WakeUpdateWaiters(); };
    manager_->listingListener = [] { WakeUpdateWaiters(); };
    return true;
}

void UpdateSession::RequestStop() {
    stopRequested_ = true;
    StopUpdateWork();
    FtpClient().keepGoing = 0;
    WakeUpdateWaiters();
}

void UpdateSession::ScanOnce() {
    if (manager_ != nullptr) manager_->Scan();
}

UpdateOutcome UpdateSession::Outcome() const { return CurrentUpdateOutcome(); }

uint32_t UpdateSession::EventCount() const { return UpdateEventCount(); }

uint32_t UpdateSession::WaitForEvent(uint32_t seen, uint32_t timeoutMs) const {
    return WaitForUpdateEvent(seen, timeoutMs);
}

void UpdateSession::Shutdown() {
    if (manager_ == nullptr) return;
    MarkTimeline(TimelineMark::ShutdownBegins);
    // The monitor first: it reads the manager's blocks until it stops.
    if (stopMonitor_ != nullptr)
        stopMonitor_(monitor_);
    else
        monitor_.Stop();
    MarkTimeline(TimelineMark::MonitorStopped);
    // Update threads outlive the monitor that started them; they use the
    // manager's blocks, so the manager stays until the last has ended.
    StopUpdateWork();
    FtpClient().keepGoing = 0;
    while (RunningUpdateThreads() != 0 || RunningFtpThreads() != 0) os::SleepMs(kThreadEndLookMs);
    MarkTimeline(TimelineMark::UpdateThreadsEnded);
    DeviceManager = DeviceManagerLink{};
    manager_.reset();
    MarkTimeline(TimelineMark::ShutdownEnds);
}

uint32_t SessionClock::NowMs() { return os::TickCountMs(); }

bool SessionClock::Pause(uint32_t ms) {
    if (Stopped()) return false;
    seen_ = session_.WaitForEvent(seen_, ms);
    return !Stopped();
}
