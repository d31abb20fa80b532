// The hidraw node catalog: listing /sys/class/hidraw, recognising a node
// already read, and reading a new one through its ioctls and sysfs (its USB
// device's release number, port and serial number among them); and the one
// read of a node's report descriptor.
#include "os/posix/hidraw_catalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/hid_report_descriptor.h"
#include "os/posix/sysfs.h"
#include "os/whole_file.h"

namespace os::posix {
namespace {

// Finds the hidraw nodes in sysfs and reads each through ioctls and sysfs files into a shared,
// constant record. Listing drops the cached records of nodes that are gone; a lookup returns the
// cached record while the node's device number, its own number and its sysfs link are unchanged,
// and otherwise reads the node again. One mutex guards the cache and the read counter, but it is
// not held during file or device access. The free functions for descriptors also serve callers
// that already have a node open.
constexpr size_t kMaxUeventBytes = 4096;

// "MAJOR:MINOR" of a sysfs "dev" file as one number; false when malformed.
bool DeviceNumber(const std::string& text, uint64_t& number) {
    char* end = nullptr;
    const unsigned long major = std::strtoul(text.c_str(), &end, 10);
    // An end pointer that has not moved means there were no digits.
    if (end == text.c_str() || *end != ':' || major > UINT32_MAX) return false;
    const char* minorText = end + 1;
    const unsigned long minor = std::strtoul(minorText, &end, 10);
    if (end == minorText || (*end != '\n' && *end != '\0') || minor > UINT32_MAX) return false;
    // The major number fills the upper 32 bits, so "241:3" becomes 241 * 2^32 + 3 and no two pairs
    // share a key.
    number = (uint64_t{major} << 32) | minor;
    return true;
}

// What the USB device that holds the HID device in `deviceFolder` tells of
// itself: its release number (bcdDevice; 0 when unreadable), its bus and
// port path and its serial number. A folder above the HID device that is
// named as no USB device is gives neither port nor serial number.
void ReadUsbDevice(const std::string& deviceFolder, HidrawNode& node) {
    std::string folder;
    if (!UsbDeviceOfHidDevice(deviceFolder, folder)) return;
    std::string text;
    if (ReadWholeFile(folder + "/bcdDevice", 16, text) == FileRead::Done) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 16);
        // The text is hexadecimal: "0110" gives 0x0110, which is 272. Anything above 16 bits
        // leaves the version number as it was.
        if (end != text.c_str() && value <= 0xFFFF) node.attributes.versionNumber = static_cast<uint16_t>(value);
    }
    if (!UsbPortPath(folder, node.location)) return;
    // A failed read must not leave partial text behind, because an empty string is what tells
    // callers there is no serial number.
    if (!ReadUsbSerialNumber(folder, kMaxSerialNumberBytes, node.serialNumber)) node.serialNumber.clear();
}

HidrawCollection CollectionOf(const ReportDescriptorSummary& summary) {
    // Keeps the three narrowing casts below from losing bits.
    static_assert(kMaxReportBytes + 1 <= 0xFFFF, "report lengths fit the 16 bits of HidCaps");
    HidrawCollection collection;
    collection.caps.usage = summary.usage;
    collection.caps.usagePage = summary.usagePage;
    collection.caps.inputReportByteLength = static_cast<uint16_t>(summary.inputReportLength);
    collection.caps.outputReportByteLength = static_cast<uint16_t>(summary.outputReportLength);
    collection.caps.featureReportByteLength = static_cast<uint16_t>(summary.featureReportLength);
    collection.hasContactWidth = summary.hasContactWidth;
    return collection;
}

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

}  // namespace

bool HidrawNumber(const char* name, uint32_t& number) {
    // name[6] is read only after the first six characters have matched, so a shorter name is never
    // read past its end.
    if (std::strncmp(name, "hidraw", 6) != 0 || name[6] == '\0') return false;
    uint64_t value = 0;
    for (const char* digit = name + 6; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*digit - '0');
        // Checked after every digit, so the 64-bit value cannot overflow however long the name is:
        // 4294967295 passes and 4294967296 is refused.
        if (value > UINT32_MAX) return false;
    }
    number = static_cast<uint32_t>(value);
    return true;
}

bool ReadHidrawIoctls(const std::string& nodePath, HidrawRawInfo& info) {
    const ScopedFd fd(open(nodePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return false;
    hidraw_devinfo device{};
    if (ioctl(fd.get(), HIDIOCGRAWINFO, &device) < 0) return false;
    info.bus = device.bustype;
    info.vendorId = static_cast<uint16_t>(device.vendor);
    info.productId = static_cast<uint16_t>(device.product);

    // A descriptor failure is passed on in the result and does not fail the call, since Read can
    // still take the descriptor from sysfs.
    info.descriptorError = ReadDescriptorIoctls(fd.get(), info.descriptor);
    return true;
}

// Returns 0 or an errno value; the descriptor is left empty on failure.
int ReadDescriptorIoctls(int fd, std::vector<uint8_t>& descriptor) {
    descriptor.clear();
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) return errno;
    // The size is used below as the count of bytes to copy out of a fixed array, so it must not
    // exceed that array.
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) return EOVERFLOW;
    hidraw_report_descriptor read{};
    read.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &read) < 0) return errno;
    descriptor.assign(read.value, read.value + read.size);
    return 0;
}

bool ReadDescriptorFile(const std::string& hidDeviceFolder, std::vector<uint8_t>& descriptor) {
    std::string bytes;
    if (ReadWholeFile(hidDeviceFolder + "/report_descriptor", HID_MAX_DESCRIPTOR_SIZE, bytes) != FileRead::Done ||
        bytes.empty())
        return false;
    descriptor.assign(bytes.begin(), bytes.end());
    return true;
}

// Asks the open node first and turns to the report_descriptor file of its HID device only when an
// ioctl fails.
bool ReadHidrawDescriptor(int fd, std::vector<uint8_t>& descriptor) {
    if (ReadDescriptorIoctls(fd, descriptor) == 0) return true;
    std::string hidDevice;
    return HidDeviceFolder(fd, hidDevice) && ReadDescriptorFile(hidDevice, descriptor);
}

HidrawCatalog::HidrawCatalog(std::string sys, std::string dev, HidrawReader nodeReader)
    : sysRoot(std::move(sys)), devRoot(std::move(dev)), reader(nodeReader) {}

std::vector<uint32_t> HidrawCatalog::ListNodes() {
    std::vector<uint32_t> numbers;
    const std::string folderPath = sysRoot + "/class/hidraw";
    const std::unique_ptr<DIR, FolderCloser> folder(opendir(folderPath.c_str()));
    if (folder != nullptr) {  // no folder: no hidraw support loaded, no HID interfaces
        while (const dirent* entry = readdir(folder.get())) {
            uint32_t number;
            if (HidrawNumber(entry->d_name, number)) numbers.push_back(number);
        }
    }
    // The binary search below needs this order, and callers receive the numbers in it.
    std::sort(numbers.begin(), numbers.end());

    const std::lock_guard<std::mutex> held(lock);
    for (auto it = entries.begin(); it != entries.end();) {
        // Forgets nodes that are no longer listed. When the folder could not be opened the list is
        // empty, and the whole cache goes.
        if (std::binary_search(numbers.begin(), numbers.end(), it->second.number)) ++it;
        else it = entries.erase(it);
    }
    return numbers;
}

// Returns null when the node is gone or cannot be read. The dev file and the link are read on
// every call, even for a cached node, because they show whether the cached record still belongs to
// this device.
std::shared_ptr<const HidrawNode> HidrawCatalog::Lookup(uint32_t number) {
    const std::string nodeFolder = sysRoot + "/class/hidraw/hidraw" + std::to_string(number);
    std::string devText;
    uint64_t deviceNumber = 0;
    if (ReadWholeFile(nodeFolder + "/dev", 32, devText) != FileRead::Done || !DeviceNumber(devText, deviceNumber))
        return nullptr;
    // The class entry links to the node's folder below its HID device, whose
    // name carries a number that every new HID device gets anew.
    char target[PATH_MAX];
    const ssize_t targetLength = readlink(nodeFolder.c_str(), target, sizeof target);
    // A link that fills the buffer may have been cut, and a cut link could match the wrong device.
    if (targetLength <= 0 || static_cast<size_t>(targetLength) >= sizeof target) return nullptr;
    const std::string nodeLink(target, static_cast<size_t>(targetLength));

    {
        // The lock is released before the node is read, so a slow device does not hold up other
        // lookups. Two threads may therefore both read the same new node; the later one replaces
        // the entry, and both records stay valid through their shared pointers.
        const std::lock_guard<std::mutex> held(lock);
        const auto known = entries.find(deviceNumber);
        // A replugged device can come back with the same device number and the same hidraw number;
        // only the link then differs, and the node is read again.
        if (known != entries.end() && known->second.number == number && known->second.nodeLink == nodeLink)
            return known->second.node;
    }
    char deviceFolder[PATH_MAX];
    std::shared_ptr<const HidrawNode> node;
    if (realpath((nodeFolder + "/device").c_str(), deviceFolder) != nullptr) node = Read(number, deviceFolder);
    const std::lock_guard<std::mutex> held(lock);
    // Counts failed attempts too, but not lookups answered from the cache.
    ++reads;
    // What was known of this number or this device number is out of date.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->first == deviceNumber || it->second.number == number) it = entries.erase(it);
        else ++it;
    }
    // A failure is not stored, so the next lookup tries the node again.
    if (node != nullptr) entries[deviceNumber] = Entry{number, nodeLink, node};
    return node;
}

// Runs without the lock and must not touch the entries. It gives null only if the reader fails or
// no descriptor can be had; a descriptor that does not parse still gives a node, with no
// collections.
std::shared_ptr<const HidrawNode> HidrawCatalog::Read(uint32_t number, const std::string& deviceFolder) const {
    HidrawRawInfo raw;
    if (!reader(NodePath(number), raw)) return nullptr;
    if (raw.descriptorError != 0 && !ReadDescriptorFile(deviceFolder, raw.descriptor)) return nullptr;
    auto node = std::make_shared<HidrawNode>();
    node->attributes.vendorId = raw.vendorId;
    node->attributes.productId = raw.productId;
    // On other buses the version number, location and serial number keep their defaults.
    if (raw.bus == BUS_USB) ReadUsbDevice(deviceFolder, *node);

    std::vector<ReportDescriptorSummary> summaries;
    if (ParseReportDescriptor(raw.descriptor.data(), raw.descriptor.size(), summaries) == DescriptorFault::None) {
        for (const ReportDescriptorSummary& summary : summaries) node->collections.push_back(CollectionOf(summary));
    }
    // The HID device's name, as its driver composed it from the device's strings.
    std::string uevent;
    if (ReadWholeFile(deviceFolder + "/uevent", kMaxUeventBytes, uevent) != FileRead::Done ||
        !UeventValue(uevent, "HID_NAME", node->description))
        node->description.clear();
    return node;
}

std::string HidrawCatalog::NodePath(uint32_t number) const { return devRoot + "/hidraw" + std::to_string(number); }

bool HidrawCatalog::NodeNumber(const char* path, uint32_t& number) const {
    // A matching prefix proves the path is at least as long as the root, so the index is in range.
    // The slash check then refuses "/devices/hidraw3" for the root "/dev".
    if (path == nullptr || std::strncmp(path, devRoot.c_str(), devRoot.size()) != 0 || path[devRoot.size()] != '/')
        return false;
    return HidrawNumber(path + devRoot.size() + 1, number);
}

uint64_t HidrawCatalog::Reads() const {
    const std::lock_guard<std::mutex> held(lock);
    return reads;
}

HidrawCatalog& SystemHidrawCatalog() {
    // Built on the first call and shared by the whole process, so a node read for one caller is
    // already known to the next.
    static HidrawCatalog catalog("/sys", "/dev", &ReadHidrawIoctls);
    return catalog;
}

}  // namespace os::posix
