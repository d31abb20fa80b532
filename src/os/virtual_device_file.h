// Device files served inside this process instead of by the system: the
// simulated controller's. When a host is installed, OpenDeviceFile asks it
// first; a path it serves opens as one of its files, and every synchronous
// and overlapped operation on the handle goes to that file, so code above
// the platform layer runs unchanged against a simulated device.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "os/device_file.h"
#include "os/hid_identity.h"
#include "os/wait.h"

namespace os {

// One opened virtual device file. It may be used from several threads.
class VirtualDeviceFile {
public:
    virtual ~VirtualDeviceFile() = default;

    // Starts carrying one report to the device (the bytes are copied at
    // once) or waiting for one report from it of at most `capacity` bytes.
    // Returns the operation's number, above 0, or 0 when the file refuses the
    // operation at once.
    virtual uint64_t StartWrite(const unsigned char* data, uint32_t size) = 0;
    virtual uint64_t StartRead(uint32_t capacity) = 0;

    // How operation `id` stands, waiting up to `timeoutMs` for its end (0:
    // not at all; kWaitInfinite: no limit). A read that ends Done has copied
    // its report to `buffer` (the capacity given at its start). `transferred`
    // is set to the bytes carried. Once an end has been reported the
    // operation is forgotten; an unknown number gives Failed.
    virtual IoStatus Check(uint64_t id, uint32_t timeoutMs, unsigned char* buffer, uint32_t& transferred) = 0;

    // Ends operation `id` at once and forgets it: a pending read takes no
    // report, a pending write is not carried.
    virtual void Cancel(uint64_t id) = 0;

    // Waits up to `timeoutMs` (0: not at all; kWaitInfinite: no limit) until
    // one of `count` operations, `ids[i]` of `files[i]`, has ended, and
    // returns Signalled with the index of one that has, or TimedOut (never
    // early). The end is not taken: Check reports it afterwards. `files`
    // holds this file and perhaps others. Returns Failed at once when the
    // file cannot wait for all of them together (files of another device);
    // the caller then looks at them in turns. The base version always does.
    virtual WaitResult WaitAny(VirtualDeviceFile* const* files, const uint64_t* ids, uint32_t count,
                               uint32_t timeoutMs) {
        (void)files, (void)ids, (void)count, (void)timeoutMs;
        return WaitResult::Failed();
    }

    // The HID identity of the device the file is open on, as
    // os/hid_identity.h reads it. Returns false when the device tells none.
    virtual bool Identity(VirtualHidIdentity& identity) {
        (void)identity;
        return false;
    }
};

class VirtualDeviceHost {
public:
    virtual ~VirtualDeviceHost() = default;

    // Returns false when `path` is none of this host's devices (the system
    // then opens it). Otherwise returns true with the opened file in `file`,
    // or with `file` empty when the device refuses to open.
    virtual bool Open(std::string_view path, DeviceAccess access, std::shared_ptr<VirtualDeviceFile>& file) = 0;
};

// Installs the host whose paths open as virtual files; nullptr removes it.
// The host must outlive its installation; files already open keep working
// after it is removed.
void InstallVirtualDeviceHost(VirtualDeviceHost* host);

// For the backends: asks the installed host to open `path`. Returns false
// when no host is installed or the host does not serve the path.
bool OpenVirtualDeviceFile(std::string_view path, DeviceAccess access, std::shared_ptr<VirtualDeviceFile>& file);

// For the backends: the virtual file behind `file`, a handle that
// OpenDeviceFile gave; nullptr for any other handle. Implemented beside each
// backend's device files.
std::shared_ptr<VirtualDeviceFile> VirtualFileOf(NativeHandle file);

// For the backends: one overlapped operation on a virtual file, as DeviceIo
// runs it. The file is held until the operation has ended.
class VirtualOperation {
public:
    // Starts a write of `size` bytes or a read into `bytes`; returns as
    // DeviceIo::StartWrite and StartRead do, with `transferred` set on Done.
    IoStatus Start(std::shared_ptr<VirtualDeviceFile> file, bool write, void* bytes, uint32_t size,
                   uint32_t& transferred);
    // Waits up to `timeoutMs` (0: not at all) and returns Pending, Done (with
    // `transferred` set) or Failed.
    IoStatus Check(uint32_t timeoutMs, uint32_t& transferred);
    IoStatus Cancel();

    // VirtualDeviceFile::WaitAny for `count` pending operations (at most
    // kMaxWaitDeviceIo); Failed when one of them is null or not pending,
    // or their files cannot be waited for together.
    static WaitResult WaitAny(VirtualOperation* const* operations, uint32_t count, uint32_t timeoutMs);

private:
    std::shared_ptr<VirtualDeviceFile> file_;
    uint64_t id_ = 0;
    unsigned char* buffer_ = nullptr;
};

}  // namespace os
