// The simulated controller's device files in normal mode: the HID flavour's
// command interface and the vendor-pipe flavour's write pipe (its interface
// path followed by "-Dravlen\PIPE0"). A write hands its bytes to the
// controller (SimController::WriteCommandReport or WritePipe), which keeps
// them with their time and acts on the download-mode request; it completes at
// once. A file opened for reading gets no input reports: the tool reads none
// in normal mode, so reads are refused.
//
// An HID command interface file tells its identity (os/hid_identity.h): the
// configured manufacturer and product, the vendor and product id and the
// version the controller shows.
//
// The fault `stall_normal_writes = N`: from the Nth write through these files
// on (counted per controller), writes are never taken and never complete, so
// a writer's time limit and cancel are driven; a cancelled write leaves no
// trace in the record.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "os/virtual_device_file.h"
#include "sim/sim_controller.h"

namespace sim {

// The path suffix of the vendor pipe driver's write pipe.
constexpr const char* kSimWritePipeSuffix = "-Dravlen\\PIPE0";

class SimNormalDevice : public std::enable_shared_from_this<SimNormalDevice> {
public:
    explicit SimNormalDevice(SimController& controller);
    SimNormalDevice(const SimNormalDevice&) = delete;
    SimNormalDevice& operator=(const SimNormalDevice&) = delete;

    // Opens the command interface (`writePipe` false, HID flavour) or the
    // write pipe (vendor-pipe flavour). nullptr when the controller is not on
    // the bus in normal mode in that flavour. The file keeps this object
    // alive (it must be held by a shared_ptr).
    std::shared_ptr<os::VirtualDeviceFile> Open(os::DeviceAccess access, bool writePipe);

    class File;

private:
    friend class File;

    SimController& controller_;
    std::mutex lock_;
    std::condition_variable cancelled_;
    uint32_t writes_ = 0;  // writes started through this device's files
    uint64_t nextId_ = 1;
};

}  // namespace sim
