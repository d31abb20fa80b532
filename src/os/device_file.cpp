// Synchronous device-file operations, the same on both systems: an
// overlapped operation that is waited for and cancelled when its time runs
// out. And the wait for any of several operations, over each backend's own
// way of sleeping on them.
#include "os/device_file.h"

#include <algorithm>
#include <chrono>

#include "os/event.h"
#include "os/virtual_device_file.h"

namespace os {
namespace {

// An event for one synchronous operation, closed on every way out.
class OperationEvent {
public:
    OperationEvent() : event_(CreateEventObject(true, false)) {}
    ~OperationEvent() {
        if (event_ != nullptr) CloseNativeHandle(event_);
    }
    OperationEvent(const OperationEvent&) = delete;
    OperationEvent& operator=(const OperationEvent&) = delete;
    NativeHandle get() const { return event_; }

private:
    NativeHandle event_;
};

// The longest turn on one operation when a mix of operations cannot be
// waited for together.
constexpr uint32_t kTurnMs = 1;

IoStatus Finish(DeviceIo& io, IoStatus status, uint32_t timeoutMs) {
    if (status == IoStatus::Pending) status = io.Wait(timeoutMs);
    if (status == IoStatus::Pending) status = io.Cancel() == IoStatus::Done ? IoStatus::Done : IoStatus::TimedOut;
    return status;
}

}  // namespace

IoStatus WriteDeviceFile(NativeHandle file, const void* data, uint32_t size, uint32_t timeoutMs) {
    OperationEvent event;
    if (event.get() == nullptr) return IoStatus::Failed;
    DeviceIo io(event.get());
    const IoStatus status = Finish(io, io.StartWrite(file, data, size), timeoutMs);
    return status == IoStatus::Done && io.Transferred() != size ? IoStatus::Failed : status;
}

IoStatus ReadDeviceFile(NativeHandle file, void* buffer, uint32_t size, uint32_t& received, uint32_t timeoutMs) {
    received = 0;
    OperationEvent event;
    if (event.get() == nullptr) return IoStatus::Failed;
    DeviceIo io(event.get());
    const IoStatus status = Finish(io, io.StartRead(file, buffer, size), timeoutMs);
    if (status == IoStatus::Done) received = io.Transferred();
    return status;
}

WaitResult WaitForAnyDeviceIo(DeviceIo* const* operations, uint32_t count, uint32_t timeoutMs) {
    if (operations == nullptr || count == 0 || count > kMaxWaitDeviceIo) return WaitResult::Failed();
    for (uint32_t i = 0; i < count; ++i) {
        if (operations[i] == nullptr) return WaitResult::Failed();
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == kWaitInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        for (uint32_t i = 0; i < count; ++i) {
            if (operations[i]->Test() != IoStatus::Pending) return WaitResult::Signalled(i);
        }
        uint32_t left = kWaitInfinite;
        if (!forever) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) return WaitResult::TimedOut();
            // Rounded up, so that the wait never ends before the deadline.
            left = static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
        // All on virtual files of one device, all on system files, or a mix
        // that has to be looked at in turns.
        VirtualOperation* onVirtualFiles[kMaxWaitDeviceIo];
        uint32_t virtualCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            onVirtualFiles[i] = operations[i]->OnVirtualFile();
            if (onVirtualFiles[i] != nullptr) ++virtualCount;
        }
        if (virtualCount == 0) {
            DeviceIo::AwaitSystemFiles(operations, count, left);
        } else if (virtualCount < count || VirtualOperation::WaitAny(onVirtualFiles, count, left).IsFailed()) {
            operations[0]->Wait(count == 1 ? left : std::min(left, kTurnMs));
        }
    }
}

}  // namespace os
