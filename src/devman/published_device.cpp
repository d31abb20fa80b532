// The manager's own record of what it published.
#include "devman/published_device.h"

#include "devman/shared_device_state.h"
#include "support/ascii_case.h"

// Keeps one DeviceView behind a mutex: the setters replace parts of it, and readers get copies
// made under the lock, so no caller holds a reference into data that a later scan replaces. Each
// call is atomic only by itself: a reader between SetDevice and SetIdentity sees the new product
// id with the old identity. Code that needs fields of the same moment takes them from one
// Snapshot.
DeviceView PublishedDevice::Snapshot() const {
    std::lock_guard guard(lock_);
    return view_;
}

int32_t PublishedDevice::ProductId() const {
    std::lock_guard guard(lock_);
    return view_.productId;
}

uint32_t PublishedDevice::DeviceFlags() const {
    std::lock_guard guard(lock_);
    return view_.deviceFlags;
}

std::string PublishedDevice::AnswerTo(uint16_t code) const {
    std::lock_guard guard(lock_);
    if (code == kRequestGetCurrentDevice) return view_.currentDevicePath;
    if (code == kRequestFindProductInterface) return view_.commandInterfacePath;
    return {};
}

bool PublishedDevice::Lists(std::string_view path, ListedInterface* found) const {
    std::lock_guard guard(lock_);
    for (const ListedInterface& listed : view_.interfaces) {
        if (CompareIgnoringAsciiCase(listed.path, path) != 0) continue;
        // The first match in listing order wins; without a match the caller's object stays
        // untouched.
        if (found != nullptr) *found = listed;
        return true;
    }
    return false;
}

std::vector<ListedInterface> PublishedDevice::InterfacesAt(std::string_view location) const {
    std::lock_guard guard(lock_);
    std::vector<ListedInterface> found;
    // Interfaces whose place is not known carry an empty location, so matching on it would group
    // unrelated devices as one controller.
    if (location.empty()) return found;
    for (const ListedInterface& listed : view_.interfaces)
        if (listed.location == location) found.push_back(listed);
    return found;
}

void PublishedDevice::SetDevice(int32_t productId, uint32_t deviceFlags) {
    std::lock_guard guard(lock_);
    view_.productId = productId;
    // Bits outside kDeviceFlagBits are dropped here, so DeviceFlags never returns them.
    view_.deviceFlags = deviceFlags & kDeviceFlagBits;
}

void PublishedDevice::SetIdentity(std::string manufacturer, std::string product, std::string version) {
    std::lock_guard guard(lock_);
    // The parameters are this call's own strings, so they are moved, not copied, while readers
    // wait.
    view_.manufacturer = std::move(manufacturer);
    view_.product = std::move(product);
    view_.version = std::move(version);
}

void PublishedDevice::SetInterfaces(std::vector<ListedInterface> interfaces, std::string currentDevicePath,
                                    std::string commandInterfacePath) {
    std::lock_guard guard(lock_);
    view_.interfaces = std::move(interfaces);
    view_.currentDevicePath = std::move(currentDevicePath);
    view_.commandInterfacePath = std::move(commandInterfacePath);
}

void PublishedDevice::Forget() {
    std::lock_guard guard(lock_);
    view_.productId = 0;
    view_.deviceFlags = 0;
    view_.manufacturer.clear();
    view_.product.clear();
    view_.version.clear();
    view_.currentDevicePath.clear();
    view_.commandInterfacePath.clear();
}
