// Device files: a device path (a HID interface, a pipe) opened for writing,
// reading or neither, with reading and writing shared with every other
// opener. Every write carries one report whose first byte is the report id;
// every read returns one report, report id first, on both systems.
//
// Any device file takes synchronous operations with a time-out and
// overlapped operations (DeviceIo) that are started, tested without waiting,
// waited for with a time-out, singly or several at once, and cancelled. A
// path that a virtual device host serves (os/virtual_device_file.h) opens as
// that host's file and behaves the same.
//
// On both systems overlapped writes on one file queue up and are carried in
// the order they were started, so the next report can be on its way while
// one is carried (DeviceWritesQueue). On Windows the HID driver queues them;
// on Linux, where a hidraw node's write() returns only once the device took
// the report or the kernel gave up on it (its own USB time-out), writer
// threads of the file call write() for them, each only once the write
// before it is with the kernel. Reads wait for the node's next input report.
#pragma once

#include <cstdint>
#include <memory>

#include "os/handle.h"
#include "os/wait.h"

namespace os {

class VirtualOperation;

enum class DeviceAccess : uint8_t {
    None,   // neither reading nor writing: attributes and identity only
    Read,
    Write,
};

// How an operation stands or ended.
enum class IoStatus : uint8_t {
    Pending,   // started and not ended yet (overlapped operations only)
    Done,      // ended; the report was carried
    Failed,    // ended without carrying the report, also when cancelled
    TimedOut,  // a synchronous operation did not end in time and was cancelled
};

// Opens the existing device at `path` (NUL-terminated). Returns nullptr
// when it cannot be opened; LastPlatformError() then names
// the call. On Linux the path must name the device itself: a link is refused
// (ELOOP), and so is anything but a character device or a FIFO (ENODEV), so
// that no path makes a write land in an ordinary file or a file's bytes pass
// for replies. Close the handle with CloseNativeHandle.
NativeHandle OpenDeviceFile(const char* path, DeviceAccess access);

// Writes the `size` bytes at `data` as one report and waits up to `timeoutMs`
// (kWaitInfinite from os/wait.h: no limit) for the device to take it.
// Returns Done when every byte was taken, TimedOut when the time ran out (the
// write was cancelled), Failed otherwise, also for a file not opened for
// writing. A time-out never returns early.
IoStatus WriteDeviceFile(NativeHandle file, const void* data, uint32_t size, uint32_t timeoutMs);

// Reads one report into the `size` bytes at `buffer`, waiting up to
// `timeoutMs` for it. Returns Done with the report's length in `received`,
// TimedOut when no report came in time (nothing was read), Failed otherwise.
IoStatus ReadDeviceFile(NativeHandle file, void* buffer, uint32_t size, uint32_t& received,
                        uint32_t timeoutMs);

// Whether overlapped writes started one after another on one device file
// are queued and carried in the order they were started: yes on both
// systems (above), and for virtual files, which take their writes in order.
// A write that fails on Linux also fails the writes started after it that
// have not reached the kernel yet; they are not carried.
bool DeviceWritesQueue();

// One overlapped operation at a time on a device file. The event given at
// construction (a manual-reset event the caller owns) is reset when an
// operation starts and is signalled once it has ended; on Linux an
// operation on a device node is found ended by Test, Wait or Cancel, so wait
// through those (or WaitForAnyDeviceIo) rather than on the event alone.
class DeviceIo {
public:
    explicit DeviceIo(NativeHandle event);
    // A pending operation is cancelled and waited for.
    ~DeviceIo();
    DeviceIo(const DeviceIo&) = delete;
    DeviceIo& operator=(const DeviceIo&) = delete;

    // Starts writing the `size` bytes at `data`, or reading one report into
    // the `size` bytes at `buffer`; the bytes must stay valid until the
    // operation has ended. Returns Pending, or Done or Failed when it ended at
    // once. Failed, starting nothing, while an earlier operation of this
    // object is still pending or for a file that does not allow it.
    IoStatus StartWrite(NativeHandle file, const void* data, uint32_t size);
    IoStatus StartRead(NativeHandle file, void* buffer, uint32_t size);

    // How the last operation stands, without waiting. Once it has ended the
    // same result is reported every time. Failed when nothing was started.
    IoStatus Test();

    // Waits up to `timeoutMs` for the end; Pending when it has not ended by
    // then. Never returns Pending early.
    IoStatus Wait(uint32_t timeoutMs);

    // Stops the operation and waits until it has ended, then returns its
    // result: Failed, or Done when it ended before the cancel took hold. On
    // Windows this is CancelIo: the calling thread's other operations on the
    // same file end too. On Linux a write already with the kernel cannot be
    // stopped and is waited for (at most the kernel's own USB time-out).
    IoStatus Cancel();

    // Bytes carried by the last operation that ended Done.
    uint32_t Transferred() const;

    struct State;  // the backend's record of the operation

private:
    friend WaitResult WaitForAnyDeviceIo(DeviceIo* const* operations, uint32_t count, uint32_t timeoutMs);

    // For WaitForAnyDeviceIo, in each backend: the pending operation's
    // operation on a virtual file, nullptr when it is on a system file; and a
    // sleep of up to `timeoutMs` until one of `count` pending operations on
    // system files may have ended.
    VirtualOperation* OnVirtualFile();
    static void AwaitSystemFiles(DeviceIo* const* operations, uint32_t count, uint32_t timeoutMs);

    std::unique_ptr<State> state_;
};

// Most operations one WaitForAnyDeviceIo waits for.
constexpr uint32_t kMaxWaitDeviceIo = 4;

// Waits until one of `count` operations (1 to kMaxWaitDeviceIo, none null)
// has ended and returns Signalled with the index of the first ended one in
// the given order; an operation that is not pending (ended before, or never
// started) counts as ended. Returns TimedOut once `timeoutMs` has passed (0:
// just look; kWaitInfinite: no limit; never early) and Failed for a bad
// argument.
// The end is found as Test finds it; Test and Transferred then report it.
//
// The wait sleeps: on Windows on the operations' events, on Linux in poll()
// on the nodes, and for operations on virtual files in their device's own
// wait (VirtualDeviceFile::WaitAny) when they are all files of one device.
// Any other mix is looked at in turns of at most 1 ms.
WaitResult WaitForAnyDeviceIo(DeviceIo* const* operations, uint32_t count, uint32_t timeoutMs);

}  // namespace os
