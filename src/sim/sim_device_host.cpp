// The simulated bus's device files and machine values.
#include "sim/sim_device_host.h"

#include "os/virtual_bus.h"

namespace sim {
namespace {

// The key and value names of the vendor pipe driver's identity, kept here
// apart from the tool's own copy on purpose: a check that shares the tool's
// constants cannot catch a wrong one.
constexpr std::string_view kIdentityKey = "SOFTWARE\\TavikTouchParam\\USBActive\\USB01";

// An absent text adds no value at all, while a present but empty one adds a value holding just the
// terminating zero. "A1" becomes three bytes.
void AddText(std::vector<os::MachineValue>& values, const char* name, const std::optional<std::string>& text) {
    if (!text) return;
    os::MachineValue value{name, os::kMachineValueString, std::vector<uint8_t>(text->begin(), text->end())};
    value.bytes.push_back(0);
    values.push_back(std::move(value));
}

}  // namespace

// The platform layer keeps a plain pointer to this object for both roles, so the object has to
// stay in place until its destructor withdraws them.
SimDeviceHost::SimDeviceHost(SimBus& bus) : bus_(bus) {
    os::InstallVirtualDeviceHost(this);
    os::InstallVirtualMachineValues(this);
}

SimDeviceHost::~SimDeviceHost() {
    os::InstallVirtualMachineValues(nullptr);
    os::InstallVirtualDeviceHost(nullptr);
}

// The lock makes two threads that ask at once share one bootloader. Entries are never removed from
// the map, so the reference holds for the host's lifetime.
SimBootloader& SimDeviceHost::Bootloader(SimController& controller) {
    std::lock_guard guard(lock_);
    auto& bootloader = bootloaders_[controller.Id()];
    if (bootloader == nullptr) bootloader = std::make_shared<SimBootloader>(controller);
    return *bootloader;
}

// One device per controller is shared by all its opens, so the write count behind the stall fault
// runs on from one file to the next.
std::shared_ptr<SimNormalDevice> SimDeviceHost::NormalDevice(SimController& controller) {
    std::lock_guard guard(lock_);
    auto& device = normalDevices_[controller.Id()];
    if (device == nullptr) device = std::make_shared<SimNormalDevice>(controller);
    return device;
}

// False means the path is not a simulated one. True means it was dealt with here, and a refusal is
// shown by leaving `file` without an opened file.
bool SimDeviceHost::Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) {
    if (!os::IsVirtualPath(path)) return false;
    if (SimController* controller = bus_.FindController(path, SimMode::Download)) {
        file = Bootloader(*controller).Open(access);
        return true;
    }
    if (SimController* controller = bus_.FindController(path, SimMode::Normal)) {
        // The device checks flavour, presence and mode itself and gives nullptr if one does not
        // fit, so the result is still true but nothing is opened.
        file = NormalDevice(*controller)->Open(access, false);
        return true;
    }
    const std::string_view writePipe = kSimWritePipeSuffix;
    if (path.ends_with(writePipe)) {
        // The bus knows pipe controllers by their interface path alone, so the suffix is cut off
        // before the lookup.
        SimController* controller = bus_.FindPipeController(path.substr(0, path.size() - writePipe.size()));
        if (controller != nullptr && controller->Flavour() == SimFlavour::VendorPipe)
            file = NormalDevice(*controller)->Open(access, true);
    }
    return true;
}

// Walks the controllers in the bus's order and answers from the first that fits. One that gives
// neither value is passed over, so a later controller can still answer. On false, `values` is left
// untouched.
bool SimDeviceHost::OpenKey(std::string_view path, std::vector<os::MachineValue>& values) {
    if (!os::SameMachineName(path, kIdentityKey)) return false;
    for (SimController* controller : bus_.Controllers()) {
        const SimConfig& config = controller->Config();
        if (controller->Flavour() != SimFlavour::VendorPipe || !controller->IsPresent() ||
            controller->Mode() != SimMode::Normal || (!config.pipeDeviceId && !config.pipeFirmwareVersion))
            continue;
        // Drops whatever the caller passed in, so a value this controller does not give is missing
        // rather than left over.
        values.clear();
        AddText(values, "DeviceID", config.pipeDeviceId);
        AddText(values, "FirmwareVersion", config.pipeFirmwareVersion);
        return true;
    }
    return false;
}

}  // namespace sim
