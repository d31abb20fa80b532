// tvCTavikDevMan: the touch device manager. It builds on tvCDevice's table
// and scanner, chooses the current device after every change, keeps report
// channels open on it, publishes its state and identity in the named
// SharedDeviceState block, sends the configured commands to every touch
// controller that arrives, and serves the requests that clients of any
// process post into cmdOut.
//
// Life cycle, in order:
//
//  1. Construction opens cmdOut and cmdIn (both zeroed, whoever created
//     them) and the state block (defaults and one StateChanged only when this
//     process created it; otherwise the state is kept as found), then reads
//     the operating-system code. When a block or a channel's event cannot be
//     had, nothing else happens: IsReady() is false, ConstructionError()
//     says what failed, and StartManager refuses. No thread runs yet.
//  2. StartManager installs the one filter (any product of MakerVendorId)
//     on an empty table and starts the scanner and the service thread.
//  3. Running. The scanner thread scans every scanIntervalMs under the
//     device mutex: OnDeviceAdded sends the arrival commands to a new command
//     interface; OnScanEnd, after a scan that added or removed records,
//     selects the current device anew (the record added last wins) and
//     re-reads its identity; after a scan that changed nothing it only
//     retries identity texts still empty. The service thread waits up to
//     100 ms at a time for a request and serves it under the device mutex;
//     a stop of the service thread ends that wait at once.
//  4. StopManager (request 5, destruction) forgets the current device,
//     closes both channels, clears the published device (product id,
//     identity texts, device flags) with one StateChanged, stops the scanner
//     (asked before the StateChanged, so that no scan follows it) and
//     empties the table. The service thread runs on.
//  5. Destruction: the service thread is stopped and joined (so that no
//     restart request starts the scanner again), then StopManager, then the
//     blocks are closed (cmdIn, cmdOut, state block).
//
// Locking: the scanner and service threads, and every client in any
// process, take the machine-wide device mutex before they touch the table,
// the selection, the channels, reportBuffer or the shared blocks. The mutex
// is re-entrant, so commands sent inside a scan take it again. StopManager
// must not be called with the mutex held: it waits for the scanner, which
// needs the mutex to end its scan.
//
// The controller commands (devman/controller_commands.h) are functions over
// a ControllerLink that this object owns: references to its table and
// mutex, current device, deviceChannel, reportBuffer, state block and OS
// code; the members of the same names below only lend them the link. The
// identity reads (devman/device_identity.h) are functions over
// deviceChannel and the current record, and the choice of the current
// records (devman/interface_choice.h) one over the table. The selection
// itself and RefreshIdentity stay members, because they set this object's
// current devices and channels and announce every change through its cmdIn.
//
// Published state, as this manager keeps it: the empty table, StopManager
// and a table without a command interface all leave the block saying "no
// device" (currentProductId 0, flags 0x7 of deviceFlags clear, empty texts),
// so a client never sees a device that is not current.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devman/command_channel.h"
#include "devman/command_report.h"
#include "devman/controller_commands.h"
#include "devman/device_identity.h"
#include "devman/os_version_code.h"
#include "devman/published_device.h"
#include "devman/report_channel.h"
#include "devman/shared_device_state.h"
#include "devman/tv_device.h"

// The names of the device manager's named objects. The defaults are the
// machine's; a program that needs objects of its own beside a running
// manager (a test) appends a tag to each.
struct ManagerObjectNames {
    std::string stateBlock = kStateBlockName;
    std::string cmdOut = kCmdOutName;
    std::string cmdIn = kCmdInName;
    std::string deviceMutex = kDeviceMutexName;

    static ManagerObjectNames Tagged(const std::string& tag);
};

class tvCTavikDevMan final : public tvCDevice {
public:
    _tvSDev* currentDevice = nullptr;       // the command interface; in `records`
    _tvSDev* currentInputDevice = nullptr;  // its input interface; often the same record
    ReportChannel deviceChannel;            // open on currentDevice when it is HID
    ReportChannel inputChannel;             // open on an HID currentInputDevice; never written
    int32_t currentProductKind = 0;
    NamedBlock stateBlock;
    SharedDeviceState* sharedState = nullptr;  // stateBlock's view
    NamedBlock cmdOut;                      // requests from clients
    NamedBlock cmdIn;                       // notifications and replies to clients
    WorkerThread service;                   // runs ServiceLoop
    OCVect<char> reportBuffer;              // assembly of command reports, under the mutex
    int32_t osVersionCode = 0;
    // Why the environment's choice of the code above was not used; empty
    // when there was nothing to say (os/os_version.h).
    std::string osVersionProblem;
    // What this manager itself published and listed, for the flows of this
    // process to decide from (the block may be rewritten by anyone).
    PublishedDevice published;

    // Called inside every NotifyStateChanged, on the notifying thread with
    // the device mutex held, with the state being announced; for a program
    // that runs the manager and shows its changes. Set before StartManager.
    std::function<void(const SharedDeviceState&)> stateListener;
    // Called whenever `published` gets a new listing of interfaces (after a
    // scan that changed the table, and as the manager stops), on the
    // scanner's or the stopping thread with the device mutex held. A scan's
    // StateChanged notices go out before its listing, so a front end that
    // waits for a controller to be listed is woken here. Set before
    // StartManager.
    std::function<void()> listingListener;

    explicit tvCTavikDevMan(const ManagerObjectNames& names = ManagerObjectNames());
    ~tvCTavikDevMan();

    // Whether construction opened every named object. When false,
    // ConstructionError() names what failed and nothing runs.
    bool IsReady() const { return ready; }
    const std::string& ConstructionError() const { return constructionError; }

    // Installs the filter on an empty table and starts whichever of the
    // scanner and the service thread is not running; while the scanner runs
    // its table and filter are left as they are. Returns 1 when both
    // run afterwards; 0 when the manager is not ready or a thread cannot be
    // started (what did start keeps running until destruction).
    int32_t StartManager();

    // Does nothing unless the scanner runs. Otherwise asks the scanner to
    // stop (a scan under way still ends); under the device mutex, forgets
    // the current devices, closes both channels, publishes "no device" and
    // posts StateChanged; then joins the scanner and empties the table. The
    // caller must not hold the device mutex.
    void StopManager();

    // The service thread's routine, with the manager as its context.
    static int32_t ServiceLoop(WorkerThread& holder, void* context);

    // Handles the request in cmdOut as the service thread does: serves it,
    // acknowledges it, replies where the code asks for it. For the service
    // thread and for tests that drive it without one.
    void ServeRequest();

    // Sends what settings bits 10..12 request to the current device (when
    // one is set with an open channel) and clears those bits.
    void ApplyRequests();

    // Writes the reply `code` for `record` into cmdIn and signals it, then
    // waits up to 100 ms for the acknowledgement. Sends nothing when the
    // record's path does not fit the channel's text. The caller holds the
    // device mutex; see ServeRequest for the codes that release it first.
    void Reply(uint16_t code, const _tvSDev* record);

    // Writes StateChanged into cmdIn, sets its event, then signals it with
    // the wait for the acknowledgement.
    void NotifyStateChanged();

    static int32_t QueryOsVersionCode();

    // Selection and identity, inside OnScanEnd.
    void SelectHidInterfaces();
    void SelectPipeInterfaces();
    void RefreshIdentity();

    // Controller commands through this manager's link
    // (devman/controller_commands.h).
    int32_t SendOsCode(const _tvSDev* record) { return ::SendOsCode(link, record); }
    int32_t SendMatrices(const int32_t* integerBlock, const float* floatBlock, const _tvSDev* record, int32_t force) {
        return ::SendMatrices(link, integerBlock, floatBlock, record, force);
    }
    int32_t SendModeByte(const _tvSDev* record, int32_t force) { return ::SendModeByte(link, record, force); }
    int32_t SendFeatureSwitch(const _tvSDev* record, int32_t on, int32_t second) {
        return ::SendFeatureSwitch(link, record, on, second);
    }
    void SwitchFeaturesOff(const ReportChannel& channel) { ::SwitchFeaturesOff(link, channel); }

    ProductKindFit EvaluateProductKind(int32_t productId, int32_t osCode) const {
        return ::EvaluateProductKind(link, productId, osCode);
    }
    int32_t CurrentKindSuitsOs() const { return ::CurrentKindSuitsOs(link); }
    int32_t CurrentKindMisfitsOs() const { return ::CurrentKindMisfitsOs(link); }

protected:
    void OnScanStart() override {}
    void OnDeviceAdded(_tvSDev* record) override;
    void OnDeviceRemoved(_tvSDev*) override {}
    void OnScanEnd() override;

private:
    // Forgets both current devices, closes both channels and publishes "no
    // device"; posts StateChanged. With the device mutex held.
    void ForgetCurrentDevice();
    // The part of it that is this process's own: the current devices, the
    // channels and `published`; the block is not written.
    void LetGoOfCurrentDevice();
    void EmptyIdentityTexts();
    // Writes the three identity texts into the block where they differ, and
    // announces a change.
    void PublishIdentity(const char* manufacturer, const char* product, const char* version);
    // A new current HID device: its identity read and written into the block
    // ahead of its product id and flags, then one announcement of the
    // identity when it changed. A reader of the block without the mutex
    // never sees the new product id beside empty texts or another device's.
    void PublishArrival(int32_t productId, uint32_t deviceFlags);
    // `command` has become the current device in place of another one: opens
    // deviceChannel on it after the features are switched off at the one
    // left, publishes it, sets the kind bits of settings and sends it the
    // selection's commands, then announces it.
    void TakeUpArrivedDevice(const _tvSDev& command, uint32_t deviceFlags);
    // Writes the product id and the manager's device flags into the block
    // and into `published`.
    void PublishDevice(int32_t productId, uint32_t deviceFlags);
    // Copies the table's interfaces and the answers to requests 4 and 7 into
    // `published`, after every scan that changed the table.
    void RecordListing();
    // The record request 4 answers: FindProductInterface's, when it is of
    // the same product as currentInputDevice; else null (no reply).
    const _tvSDev* ProductInterfaceAnswer(bool commandInterface) const;
    // Request 4's record, the last in the table that matches: an HID record
    // with input and output reports and input reports longer than 60 bytes
    // (`commandInterface`), or one with 14-byte input reports only.
    const _tvSDev* FindProductInterface(bool commandInterface) const;
    // Serves the codes of the request in cmdOut that are served under the
    // mutex (1 to 4) and returns the code. The caller holds the mutex.
    uint16_t ServeHeldRequest();
    // Sends the reply to request 6, 7 or 8 and waits for its acknowledgement
    // without the mutex.
    void ReplyWithRecord(uint16_t code);
    // Writes the reply for `record` into cmdIn and sets its event, noting in
    // `start` when. False, sending nothing, for no record or a path that does
    // not fit the channel's text.
    bool SendReply(uint16_t code, const _tvSDev* record, uint32_t& start);
    bool SettingSet(uint32_t bit) const { return (ReadSharedField(sharedState->settings) & bit) != 0; }

    bool ready = false;
    std::string constructionError;
    // After every member it refers to.
    ControllerLink link{*this, currentDevice, deviceChannel, reportBuffer, sharedState, osVersionCode};
};
