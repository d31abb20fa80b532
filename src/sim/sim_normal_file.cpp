// The simulated controller's normal-mode device files.
#include "sim/sim_normal_file.h"

#include <chrono>
#include <map>

#include "os/wait.h"

namespace sim {

// One opened handle on the normal-mode device. StartWrite settles a write's fate at once and files
// it under an id; Check reports it and Cancel removes it. The operations belong to this file, but
// the lock, the id counter and the condition variable belong to the shared device.
class SimNormalDevice::File final : public os::VirtualDeviceFile {
public:
    File(std::shared_ptr<SimNormalDevice> owner, os::DeviceAccess access, bool writePipe)
        : owner_(std::move(owner)), access_(access), writePipe_(writePipe) {}

    // Returns 0 for a refused write, which cannot be mistaken for an id because ids count from 1.
    // The device's lock is held while the controller takes the bus's lock, so code holding the
    // bus's lock must not call in here.
    uint64_t StartWrite(const unsigned char* data, uint32_t size) override {
        SimNormalDevice& owner = *owner_;
        std::lock_guard guard(owner.lock_);
        if (access_ != os::DeviceAccess::Write || data == nullptr) return 0;
        const uint32_t stallFrom = owner.controller_.Config().stallNormalWrites;
        // Writes are counted only while the fault is set. With 3, writes 1 and 2 go to the
        // controller and the third and all later ones stall. A write the controller then refuses
        // has still been counted.
        const bool stalled = stallFrom != 0 && ++owner.writes_ >= stallFrom;
        if (!stalled) {
            const bool taken = writePipe_ ? owner.controller_.WritePipe(data, size)
                                          : owner.controller_.WriteCommandReport(data, size);
            if (!taken) return 0;
        }
        const uint64_t id = owner.nextId_++;
        operations_[id] = Operation{stalled, size};
        return id;
    }

    uint64_t StartRead(uint32_t) override { return 0; }

    // A finished write is reported once and then forgotten, so asking again about the same id
    // gives Failed, as does a cancelled or unknown id.
    os::IoStatus Check(uint64_t id, uint32_t timeoutMs, unsigned char*, uint32_t& transferred) override {
        SimNormalDevice& owner = *owner_;
        std::unique_lock guard(owner.lock_);
        // Fixed once before the loop, so being woken by the cancel of another write does not
        // lengthen the time limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Looked up afresh in each round: waiting releases the lock, and Cancel may have
            // erased the entry meanwhile.
            auto found = operations_.find(id);
            if (found == operations_.end()) return os::IoStatus::Failed;
            if (!found->second.stalled) {
                transferred = found->second.size;
                operations_.erase(found);
                return os::IoStatus::Done;
            }
            // A stalled write ends only by Cancel.
            if (timeoutMs == os::kWaitInfinite)
                owner.cancelled_.wait(guard);
            else if (owner.cancelled_.wait_until(guard, deadline) == std::cv_status::timeout)
                return os::IoStatus::Pending;
        }
    }

    void Cancel(uint64_t id) override {
        std::lock_guard guard(owner_->lock_);
        operations_.erase(id);
        // Files of one controller share this condition variable, so all waiters are woken and each
        // checks its own id again.
        owner_->cancelled_.notify_all();
    }

    bool Identity(os::VirtualHidIdentity& identity) override {
        if (writePipe_) return false;
        SimController& controller = owner_->controller_;
        identity.manufacturer = controller.Config().manufacturer;
        identity.product = controller.Config().product;
        // The version is asked for at each call, so a file that is already open tells a version
        // set later by SetVersion.
        identity.attributes = {controller.VendorId(), controller.Config().productId, controller.Version()};
        return true;
    }

private:
    struct Operation {
        bool stalled;  // never taken; pending until cancelled
        uint32_t size;
    };

    // Keeps the device, and with it the lock used here, alive as long as the file is.
    const std::shared_ptr<SimNormalDevice> owner_;
    const os::DeviceAccess access_;
    const bool writePipe_;
    std::map<uint64_t, Operation> operations_;  // guarded by the owner's lock
};

SimNormalDevice::SimNormalDevice(SimController& controller) : controller_(controller) {}

// The state is checked only at this moment. A file opened earlier stays open when the controller
// leaves the bus, and the controller itself then refuses the writes passed on to it.
std::shared_ptr<os::VirtualDeviceFile> SimNormalDevice::Open(os::DeviceAccess access, bool writePipe) {
    const SimFlavour flavour = writePipe ? SimFlavour::VendorPipe : SimFlavour::Hid;
    if (controller_.Flavour() != flavour || !controller_.IsPresent() || controller_.Mode() != SimMode::Normal)
        return nullptr;
    return std::make_shared<File>(shared_from_this(), access, writePipe);
}

}  // namespace sim
