// The simulated controller's presence, modes and normal-mode requests.
#include "sim/sim_controller.h"

#include <cstdio>

#include "os/device_node_watch.h"
#include "os/thread.h"
#include "os/wait.h"
#include "os/virtual_bus.h"

namespace sim {
namespace {

// The bytes of the download-mode request in both framings. The simulator
// keeps its own copy of the wire constants on purpose: a check that shares
// the tool's constants cannot catch a wrong one.
constexpr uint8_t kCommandReportId = 0x06;
constexpr uint8_t kDownloadModeCode = 0xA2;
constexpr uint8_t kDownloadModeValue = 0x01;
constexpr uint8_t kPipeRequestHead[2] = {0x89, 0x04};

// Both ids become four lower-case hex digits padded with zeros, so vendor 0x1234 with product id
// 16 gives "vid_1234&pid_0010".
std::string IdPart(uint16_t vendorId, uint16_t productId) {
    char text[32];
    std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", vendorId, productId);
    return text;
}

// The parts are joined by "#" after the prefix that marks a path as virtual. Two controllers with
// the same ids get different paths only through their instance.
std::string PathOf(uint16_t vendorId, uint16_t productId, const std::string& instance, const char* interfaceClass) {
    return std::string(os::kVirtualPathPrefix) + IdPart(vendorId, productId) + "#" + instance + "#" + interfaceClass;
}

// The blank goes in only when both parts are there, so a lone manufacturer or product stands
// without a stray space, and two empty strings give an empty description.
std::string DescriptionOf(const SimConfig& config) {
    if (config.manufacturer.empty() || config.product.empty()) return config.manufacturer + config.product;
    return config.manufacturer + " " + config.product;
}

// These end the paths that PathOf builds: the first ends the HID path of both modes, the second
// ends the vendor pipe interface path.
constexpr const char* kHidClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr const char* kPipeClass = "{e6ef7dcd-1795-4a08-9fbf-aa78423c26f0}";

}  // namespace

// Members are initialised in the order the header declares them, not the order written here. The
// three paths read the member `instance`, so it must stay declared before them. An empty instance
// name or location falls back to the id: controller 2 gets instance "2" and location "sim-2".
SimController::SimController(std::mutex& busLock, uint32_t controllerId, uint16_t vendor, SimFlavour kind,
                             const SimConfig& configuration, std::string instanceName)
    : lock(busLock),
      id(controllerId),
      vendorId(vendor),
      flavour(kind),
      config(configuration),
      instance(instanceName.empty() ? std::to_string(controllerId) : std::move(instanceName)),
      location(configuration.location.empty() ? "sim-" + std::to_string(controllerId) : configuration.location),
      normalPath(PathOf(vendor, configuration.productId, instance, kHidClass)),
      downloadPath(PathOf(vendor, kDownloadModeProductId, instance, kHidClass)),
      pipePath(PathOf(vendor, configuration.productId, instance, kPipeClass)),
      description(DescriptionOf(configuration)),
      version(configuration.version) {}

// Completes a pending return once the wait is over; the bus's lock must be held. Only presence
// changes here, because ReenumerateLocked has already set the mode. With reenumerateMs 300 and a
// departure at tick 1000, a look at 1299 still finds the controller off the bus and one at 1300
// puts it back.
void SimController::Settle() {
    if (returnPending && os::TickCountMs() - leftAtMs >= config.reenumerateMs) {
        returnPending = false;
        present = true;
    }
}

// Code that holds the lock must ask through this rather than read `present`, which stays false
// after the wait has passed until Settle runs.
bool SimController::PresentLocked() {
    Settle();
    return present;
}

bool SimController::IsPresent() {
    std::lock_guard guard(lock);
    return PresentLocked();
}

SimMode SimController::Mode() {
    std::lock_guard guard(lock);
    Settle();
    return mode;
}

void SimController::Plug() {
    std::lock_guard guard(lock);
    present = true;
    mode = SimMode::Normal;
    returnPending = false;
    os::NotifyDeviceNodesChanged();
}

void SimController::PlugIn(SimMode inMode) {
    std::lock_guard guard(lock);
    present = true;
    mode = inMode;
    returnPending = false;
    os::NotifyDeviceNodesChanged();
}

void SimController::Unplug() {
    std::lock_guard guard(lock);
    present = false;
    returnPending = false;
    os::NotifyDeviceNodesChanged();
}

void SimController::ReenumerateLocked(SimMode next) {
    present = false;
    mode = next;
    returnPending = true;
    leftAtMs = os::TickCountMs();
    // Its leaving is told now; its return is due in reenumerate_ms
    // (MsUntilReturnLocked), when the next look finds it back.
    os::NotifyDeviceNodesChanged();
}

uint32_t SimController::MsUntilReturnLocked() const {
    if (!returnPending) return os::kWaitInfinite;
    const uint32_t away = os::TickCountMs() - leftAtMs;
    return away >= config.reenumerateMs ? 0 : config.reenumerateMs - away;
}

// Takes the lock, which is not recursive, so methods that already hold it call ReenumerateLocked
// instead.
void SimController::Reenumerate(SimMode next) {
    std::lock_guard guard(lock);
    ReenumerateLocked(next);
}

uint16_t SimController::Version() {
    std::lock_guard guard(lock);
    return version;
}

void SimController::SetVersion(uint16_t newVersion) {
    std::lock_guard guard(lock);
    version = newVersion;
}

void SimController::SetReportLengths(uint16_t input, uint16_t output) {
    std::lock_guard guard(lock);
    inputLength = input;
    outputLength = output;
}

bool SimController::WriteCommandReport(const uint8_t* report, size_t size) {
    std::lock_guard guard(lock);
    // PresentLocked settles first, so a controller whose wait has just ended is judged by its
    // present state. The length must match exactly, and it follows SetReportLengths.
    if (flavour != SimFlavour::Hid || !PresentLocked() || mode != SimMode::Normal || report == nullptr ||
        size != outputLength)
        return false;
    // Recorded before the request is examined, so the download-mode request itself shows up in
    // ReceivedReports.
    received.push_back({std::vector<uint8_t>(report, report + size), os::TickCountMs()});
    // For vendor id 0x1234 the report must begin 06 12 34 A2 01; what follows is ignored. The size
    // test keeps the reads in bounds when SetReportLengths has set an output length below five.
    const bool downloadRequest = size >= 5 && report[0] == kCommandReportId && report[1] == (vendorId >> 8) &&
                                 report[2] == (vendorId & 0xFF) && report[3] == kDownloadModeCode &&
                                 report[4] == kDownloadModeValue;
    // From here the controller is off the bus, and later writes are refused until it is present in
    // normal mode again.
    if (downloadRequest) ReenumerateLocked(SimMode::Download);
    return true;
}

// Unlike the HID side, a write of any length is taken and recorded.
bool SimController::WritePipe(const uint8_t* bytes, size_t size) {
    std::lock_guard guard(lock);
    if (flavour != SimFlavour::VendorPipe || !PresentLocked() || mode != SimMode::Normal || bytes == nullptr)
        return false;
    received.push_back({std::vector<uint8_t>(bytes, bytes + size), os::TickCountMs()});
    // The size must be exactly four: a longer write that starts with the same bytes is kept in the
    // record but changes no mode.
    const bool downloadRequest = size == 4 && bytes[0] == kPipeRequestHead[0] && bytes[1] == kPipeRequestHead[1] &&
                                 bytes[2] == kDownloadModeCode && bytes[3] == kDownloadModeValue;
    if (downloadRequest) ReenumerateLocked(SimMode::Download);
    return true;
}

// Hands out a copy, so the caller can go through it without the lock while further writes are
// being recorded.
std::vector<SimReceivedReport> SimController::ReceivedReports() {
    std::lock_guard guard(lock);
    return received;
}

}  // namespace sim
