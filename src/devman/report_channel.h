// ReportChannel: one open device path through which the device manager
// writes HID output reports (and the vendor pipe's request) to a touch
// controller in normal mode. An overlapped channel limits every write to
// writeTimeoutMs and cancels a write that does not end in time, so a
// controller that stops taking reports holds up its caller for at most that
// long per report. The channel also lends its open handle to the identity
// reads of os/hid_identity.h.
//
// A channel is closed or open; Open always passes through closed first, and
// a failed open leaves it closed. Not safe for concurrent use: the device
// manager uses its channels only under the device mutex.
#pragma once

#include <cstdint>
#include <memory>

#include "os/device_file.h"
#include "support/oc_hand.h"
#include "support/oc_vect.h"

class ReportChannel {
public:
    // The time limit of one overlapped write after a successful open.
    static constexpr int32_t kWriteTimeoutMs = 500;

    // Closed, with an empty path text.
    ReportChannel();
    // Cancels a write still pending (none is after Write returns), closes the
    // event and the file.
    ~ReportChannel();
    ReportChannel(const ReportChannel&) = delete;
    ReportChannel& operator=(const ReportChannel&) = delete;

    // Closes what was open, then opens the existing device at `path`
    // (shared for reading and writing) with `access`. With `overlapped`
    // every Write runs against an unnamed auto-reset event and is limited to
    // writeTimeoutMs. Returns 1 with a copy of the path kept and
    // writeTimeoutMs 500; 0 for a null or empty path, a failed open or a
    // failed event creation, leaving the channel closed.
    int32_t Open(const char* path, os::DeviceAccess access, bool overlapped);

    // Closes the file and the event, empties the path text and sets
    // writeTimeoutMs to 0. Closing a closed channel does nothing.
    void Close();

    // Writes `length` bytes from `buffer` as one report. Returns 1 when the
    // device took a nonzero number of bytes, which `written` then holds;
    // otherwise 0 with `written` 0. Without an event the write is synchronous
    // and waits as long as the device takes. With one, a write that has not
    // ended after writeTimeoutMs is cancelled before 0 is returned; a write
    // that fails is cancelled too. A closed channel returns 0.
    int32_t Write(const void* buffer, uint32_t length, uint32_t& written);

    // The path the channel was opened on; "" when closed. Valid until the
    // next Open or Close.
    const char* Path() const;

    bool IsOpen() const;

    // The open device file for identity reads (os/hid_identity.h);
    // nullptr when closed. The channel keeps owning it.
    os::NativeHandle Handle() const { return file.value; }

    // 500 after a successful Open, 0 while closed.
    int32_t writeTimeoutMs = 0;

private:
    OCHand_CloseHandle file{nullptr};
    OCVect<char> path;                    // zero-terminated copy; no storage while closed
    OCHand_CloseHandle event{nullptr};    // completion event of overlapped writes; empty when none
    std::unique_ptr<os::DeviceIo> io;     // the overlapped write, present with the event
};
