// Synchronous device-file operations, the same on both systems: an
// overlapped operation that is waited for and cancelled when its time runs
// out.
#include "os/device_file.h"

#include "os/event.h"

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

}  // namespace os
