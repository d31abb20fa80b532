// One run of the update flows in this process, for every front end (the
// dialog tool and brimlo-cli update): the single-instance lock, the settings
// file's place, the status log, the device manager and the monitor loop,
// started in one order and taken down in the reverse order once every update
// thread has ended. A front end that only looks (brimlo-cli info) starts the
// lock and the manager alone and scans once.
//
//  1. Start takes the instance lock (refused while another Brimlo holds it;
//     a front end with a single-instance check of its own, the dialog's,
//     names no lock),
//     builds the settings file's path (and drops the firmware of a pending
//     update that a newly named file replaces), clears the status log,
//     constructs and starts the device manager, links it for the flows
//     (shell/device_link.h)
//     and starts the monitor thread. The front end then sets its main
//     window (shell/app_window.h) and drives the flows; how they end is
//     recorded in update/update_outcome.h.
//  2. RequestStop, from any thread (a stop-signal callback too): the update
//     work stops at its next safe point (StopUpdateWork: no new download-mode
//     request, the bootloader conversation before its next packet) and the
//     FTP client at its next test.
//  3. Shutdown stops and joins the monitor thread (through the front end's
//     own stop when it gave one: the dialog answers window messages while it
//     waits), then asks the update work to stop and waits until every update
//     and FTP thread has ended (each of their waits is bounded, so this
//     ends), unlinks the manager and destroys it. The destructor runs it.
//
// The front end learns how the update ended from Outcome and waits for the
// next change with WaitForEvent (update/update_outcome.h), which every state
// the manager announces wakes too (Device() may have changed); the running
// download's bytes come from update/download_progress.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "update/single_instance.h"
#include "update/controller_steps.h"
#include "update/update_outcome.h"
#include "devman/published_device.h"
#include "devman/tv_dev_man.h"
#include "support/worker_thread.h"

class UpdateSession {
public:
    struct Settings {
        ManagerObjectNames names;                       // the machine's, or tagged for tests
        // Empty: the front end holds the single-instance lock itself.
        std::string instanceMutexName = kInstanceMutexName;
        // false: only the lock and the manager, without its threads, the
        // monitor loop or the settings file, for ScanOnce.
        bool runFlows = true;
        // Stops and joins the monitor thread; null: WorkerThread::Stop.
        void (*stopMonitor)(WorkerThread& monitor) = nullptr;
        // Drops the firmware of a pending update before anything runs (a new
        // file was named), keeping the location of the controller it was
        // for (DropPendingFirmware); Start fails when it cannot be dropped,
        // since the monitor loop would take it up.
        bool replacePendingUpdate = false;
    };

    UpdateSession() = default;
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // Returns false with `error` set when another Brimlo holds the lock
    // (kAnotherInstanceMessage, and LockRefused() is true), the settings
    // file has no place, or the manager cannot run; what was started is
    // taken down again.
    bool Start(const Settings& settings, std::string& error);
    bool LockRefused() const { return lockRefused_; }

    void RequestStop();
    bool StopRequested() const { return stopRequested_.load(); }

    void Shutdown();

    // With runFlows false: one scan of the maker's devices, published as the
    // manager publishes (Device(), SharedState()), on the caller's thread.
    void ScanOnce();

    // How the update ended so far, and the wait for its next change.
    UpdateOutcome Outcome() const;
    uint32_t EventCount() const;
    uint32_t WaitForEvent(uint32_t seen, uint32_t timeoutMs) const;

    // The manager's own record of the devices, the block it publishes (only
    // to be shown) and why the operating-system code was not the
    // environment's (empty when there is nothing to say); valid between Start
    // and Shutdown.
    const PublishedDevice& Device() const { return manager_->published; }
    const SharedDeviceState& SharedState() const { return *manager_->sharedState; }
    const std::string& OsVersionProblem() const { return manager_->osVersionProblem; }

private:
    // Constructs the manager and has every state it announces wake the
    // waiters of WaitForEvent. False, with `error` set and no manager, when
    // it cannot run.
    bool MakeManager(const ManagerObjectNames& names, std::string& error);
    // Lends the manager to the flows (DeviceManager), starts its threads and
    // the monitor thread. False, with `error` set and everything shut down,
    // when a thread cannot be started.
    bool StartFlows(std::string& error);

    SingleInstance instance_;
    bool lockRefused_ = false;
    void (*stopMonitor_)(WorkerThread& monitor) = nullptr;
    std::unique_ptr<tvCTavikDevMan> manager_;
    WorkerThread monitor_;
    std::atomic<bool> stopRequested_{false};
};

// The time of the engine's waiting steps (update/controller_steps.h) for a
// front end that follows a session: a pause ends at the session's next event
// (a record, a state the manager announced), and a stop of the session stops
// it.
class SessionClock : public StepClock {
public:
    explicit SessionClock(const UpdateSession& session) : session_(session), seen_(session.EventCount()) {}
    uint32_t NowMs() override;
    bool Pause(uint32_t ms) override;
    bool Stopped() override { return session_.StopRequested(); }

private:
    const UpdateSession& session_;
    uint32_t seen_;
};
