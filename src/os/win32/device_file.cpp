// Device files on Windows: CreateFileA with shared reading and writing, and
// overlapped WriteFile and ReadFile completed through GetOverlappedResult
// and stopped with CancelIo. Every file is opened for overlapped I/O, so
// that a synchronous operation can be given a time-out (os/device_file.cpp).
// Paths of an installed virtual device host open as handles recorded in a
// table (os/win32/device_file_table.h).
#include "os/device_file.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "os/hid_identity.h"
#include "os/last_error.h"
#include "os/virtual_device_file.h"
#include "os/win32/device_file_table.h"
#include "os/win32/windows_headers.h"

namespace os::win32 {
namespace {

struct VirtualEntry {
    DeviceAccess access;
    std::shared_ptr<VirtualDeviceFile> file;
};

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_map<NativeHandle, VirtualEntry>& Table() {
    static std::unordered_map<NativeHandle, VirtualEntry> table;
    return table;
}

bool FindVirtual(NativeHandle handle, VirtualEntry& entry) {
    std::lock_guard guard(TableLock());
    auto found = Table().find(handle);
    if (found == Table().end()) return false;
    entry = found->second;
    return true;
}

}  // namespace

void ForgetVirtualDeviceFile(NativeHandle handle) {
    std::lock_guard guard(TableLock());
    Table().erase(handle);
}

}  // namespace os::win32

namespace os {

NativeHandle OpenDeviceFile(const char* path, DeviceAccess access) {
    if (path == nullptr) {
        SetLastPlatformError("CreateFileA", ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<VirtualDeviceFile> virtualFile;
    if (OpenVirtualDeviceFile(path, access, virtualFile)) {
        if (virtualFile == nullptr) {
            SetLastPlatformError("CreateFileA", ERROR_DEVICE_NOT_CONNECTED);
            return nullptr;
        }
        HANDLE token = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (token == nullptr) {
            SetLastPlatformError("CreateEventA", static_cast<long>(GetLastError()));
            return nullptr;
        }
        std::lock_guard guard(win32::TableLock());
        win32::Table()[token] = win32::VirtualEntry{access, std::move(virtualFile)};
        return token;
    }
    const DWORD desired = access == DeviceAccess::Read ? GENERIC_READ : access == DeviceAccess::Write ? GENERIC_WRITE : 0;
    HANDLE file = CreateFileA(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    // CreateFileA's INVALID_HANDLE_VALUE ends here: the layer's failed opens
    // give nullptr, as its failed creations do.
    if (file == INVALID_HANDLE_VALUE) {
        SetLastPlatformError("CreateFileA", static_cast<long>(GetLastError()));
        return nullptr;
    }
    return file;
}

std::shared_ptr<VirtualDeviceFile> VirtualFileOf(NativeHandle file) {
    win32::VirtualEntry entry;
    return win32::FindVirtual(file, entry) ? entry.file : nullptr;
}

intptr_t NativeDeviceOfFile(NativeHandle file) {
    win32::VirtualEntry entry;
    if (file == nullptr || win32::FindVirtual(file, entry)) return -1;
    return reinterpret_cast<intptr_t>(file);
}

struct DeviceIo::State {
    NativeHandle event = nullptr;
    IoStatus status = IoStatus::Failed;  // of the last operation; Failed before the first
    uint32_t transferred = 0;
    bool onVirtualFile = false;
    HANDLE file = INVALID_HANDLE_VALUE;  // of the pending operation on a real file
    const char* call = nullptr;          // "WriteFile" or "ReadFile"
    OVERLAPPED overlapped{};
    VirtualOperation virtualOperation;

    IoStatus Start(NativeHandle handle, bool write, void* bytes, uint32_t size);
    IoStatus Look(uint32_t timeoutMs);
    void End(IoStatus result);
};

IoStatus DeviceIo::State::Start(NativeHandle handle, bool write, void* bytes, uint32_t size) {
    // An operation that has ended but was not looked at yet frees the object.
    if (Look(0) == IoStatus::Pending) return IoStatus::Failed;
    transferred = 0;
    call = write ? "WriteFile" : "ReadFile";
    win32::VirtualEntry entry;
    onVirtualFile = win32::FindVirtual(handle, entry);
    if (onVirtualFile) {
        if (entry.access != (write ? DeviceAccess::Write : DeviceAccess::Read)) {
            SetLastPlatformError(call, ERROR_ACCESS_DENIED);
            status = IoStatus::Failed;
            return status;
        }
        if (event != nullptr) ResetEvent(event);
        status = IoStatus::Pending;
        const IoStatus result = virtualOperation.Start(entry.file, write, bytes, size, transferred);
        if (result != IoStatus::Pending) End(result);
        return status;
    }
    if (event == nullptr || handle == nullptr) {
        SetLastPlatformError(call, ERROR_INVALID_HANDLE);
        status = IoStatus::Failed;
        return status;
    }
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    file = handle;
    status = IoStatus::Pending;
    const BOOL started = write ? WriteFile(file, bytes, size, nullptr, &overlapped)
                               : ReadFile(file, bytes, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        SetLastPlatformError(call, static_cast<long>(GetLastError()));
        End(IoStatus::Failed);
        return status;
    }
    return Look(0);
}

IoStatus DeviceIo::State::Look(uint32_t timeoutMs) {
    if (status != IoStatus::Pending) return status;
    if (onVirtualFile) {
        const IoStatus result = virtualOperation.Check(timeoutMs, transferred);
        if (result != IoStatus::Pending) End(result);
        return status;
    }
    if (timeoutMs != 0 && WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) return status;
    DWORD count = 0;
    if (GetOverlappedResult(file, &overlapped, &count, FALSE)) {
        transferred = count;
        End(IoStatus::Done);
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
        SetLastPlatformError(call, static_cast<long>(GetLastError()));
        End(IoStatus::Failed);
    }
    return status;
}

void DeviceIo::State::End(IoStatus result) {
    status = result;
    file = INVALID_HANDLE_VALUE;
    // The kernel has signalled a real file's event already; a virtual file's
    // operation and a start that failed have no one else to do it.
    if (event != nullptr) SetEvent(event);
}

DeviceIo::DeviceIo(NativeHandle event) : state_(std::make_unique<State>()) { state_->event = event; }

DeviceIo::~DeviceIo() { Cancel(); }

IoStatus DeviceIo::StartWrite(NativeHandle file, const void* data, uint32_t size) {
    // The bytes are only read.
    return state_->Start(file, true, const_cast<void*>(data), size);
}

IoStatus DeviceIo::StartRead(NativeHandle file, void* buffer, uint32_t size) {
    return state_->Start(file, false, buffer, size);
}

IoStatus DeviceIo::Test() { return state_->Look(0); }

IoStatus DeviceIo::Wait(uint32_t timeoutMs) { return state_->Look(timeoutMs); }

IoStatus DeviceIo::Cancel() {
    if (state_->Look(0) != IoStatus::Pending) return state_->status;
    if (state_->onVirtualFile) {
        state_->virtualOperation.Cancel();
        state_->End(IoStatus::Failed);
        return state_->status;
    }
    CancelIo(state_->file);
    // The kernel still owns the OVERLAPPED and the bytes until the
    // operation has ended, so wait for it.
    DWORD count = 0;
    if (GetOverlappedResult(state_->file, &state_->overlapped, &count, TRUE)) {
        state_->transferred = count;
        state_->End(IoStatus::Done);
    } else {
        SetLastPlatformError(state_->call, static_cast<long>(GetLastError()));
        state_->End(IoStatus::Failed);
    }
    return state_->status;
}

uint32_t DeviceIo::Transferred() const { return state_->status == IoStatus::Done ? state_->transferred : 0; }

bool DeviceWritesQueue() { return true; }

VirtualOperation* DeviceIo::OnVirtualFile() { return state_->onVirtualFile ? &state_->virtualOperation : nullptr; }

void DeviceIo::AwaitSystemFiles(DeviceIo* const* operations, uint32_t count, uint32_t timeoutMs) {
    // The kernel signals a pending operation's event at its end.
    HANDLE events[kMaxWaitDeviceIo];
    count = std::min(count, kMaxWaitDeviceIo);
    for (uint32_t i = 0; i < count; ++i) events[i] = operations[i]->state_->event;
    WaitForMultipleObjects(count, events, FALSE, timeoutMs);
}

}  // namespace os
