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
// Why the controller commands (controller_commands.cpp) and the identity
// (device_identity.cpp) stay members and not functions over a channel and a
// record: each one runs inside a scan or a request with the device mutex
// held, and needs the same four parts of this object together: the current
// device (a command to it goes through deviceChannel, one to any other
// record through a channel of its own), the one reportBuffer the mutex
// guards, the settings that decide the arrival commands, and the shared
// block the identity is published into. As free functions they would take
// those four as arguments on every call and still have to run under this
// object's lock and life cycle; the files split the class by concern
// instead, and the data they share is this object's.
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
#include "devman/published_device.h"
#include "devman/report_channel.h"
#include "devman/shared_device_state.h"
#include "devman/tv_device.h"
#include "os/os_version.h"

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

// The operating-system code for what the system reported (Windows: 1 for
// 95 ... 13 for 7, and 7 for every later version; 0 when no version could
// be read).
int32_t OsVersionCodeFor(const os::OsVersion& version);

// The identity text of a version number: "HS" for kind 4, "HM" for kind 5,
// "R" otherwise, then bits 8..11, 4..7 and 0..3 as decimal numbers
// ("%s%d%d%d"). Cut to fit `size` with its zero.
void FormatVersion(char* text, size_t size, int32_t productKind, uint16_t versionNumber);

// The three flags of EvaluateProductKind.
struct ProductKindFit {
    int32_t suits;          // the kind suits the operating system
    int32_t suitsOrForced;  // 1 when settings bit 1 is set, else suits
    int32_t notKindFive;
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
    // The vendor-pipe identity from the machine values (read only). Returns
    // 1 when all three texts were read, 0 otherwise; the texts hold at most
    // their field's size minus one characters.
    int32_t ReadRegistryIdentity(char (&manufacturer)[kManufacturerSize], char (&product)[kProductSize],
                                 char (&version)[kVersionSize]);

    // Controller commands. Each takes the device mutex, uses currentDevice
    // for a null record, and returns 1 when every report went out whole, 0
    // otherwise (no device, not HID, precondition not met, open or write
    // failed or timed out).
    int32_t SendOsCode(const _tvSDev* record);
    int32_t SendMatrices(const int32_t* integerBlock, const float* floatBlock, const _tvSDev* record, int32_t force);
    // For modeSelect values 4 to 7 no mode byte exists: nothing is sent and
    // 0 is returned.
    int32_t SendModeByte(const _tvSDev* record, int32_t force);
    int32_t SendFeatureSwitch(const _tvSDev* record, int32_t on, int32_t second);
    void SwitchFeaturesOff(const ReportChannel& channel);

    ProductKindFit EvaluateProductKind(int32_t productId, int32_t osCode) const;
    int32_t CurrentKindSuitsOs() const;
    int32_t CurrentKindMisfitsOs() const;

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
    // The same without the announcement; returns whether any text changed.
    bool WriteIdentityTexts(const char* manufacturer, const char* product, const char* version);
    // Reads the current device's identity: its HID strings and version
    // through deviceChannel (an empty text for each failed read), or the
    // machine values of a vendor-pipe device. False when those cannot be had.
    bool ReadIdentity(char (&manufacturer)[kManufacturerSize], char (&product)[kProductSize],
                      char (&version)[kVersionSize]);
    // A new current HID device: its identity read and written into the block
    // ahead of its product id and flags, then one announcement of the
    // identity when it changed. A reader of the block without the mutex
    // never sees the new product id beside empty texts or another device's.
    void PublishArrival(int32_t productId, uint32_t deviceFlags);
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
    // Writes the reply for `record` into cmdIn and sets its event, noting in
    // `start` when. False, sending nothing, for no record or a path that does
    // not fit the channel's text.
    bool SendReply(uint16_t code, const _tvSDev* record, uint32_t& start);
    // The frame of every command: mutex, record, channel, assembly, write.
    int32_t SendCommand(const _tvSDev* record, CommandCode code, const void* parameters, uint32_t parameterSize);
    bool SettingSet(uint32_t bit) const { return (ReadSharedField(sharedState->settings) & bit) != 0; }

    bool ready = false;
    std::string constructionError;
};
