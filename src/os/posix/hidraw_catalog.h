// What the Linux HID backend knows of each hidraw node, read once: the
// node's attributes, the capabilities of each of its top-level collections,
// its description and where its USB device is plugged in, with that
// device's serial number. A scan looks at every node 10 times a second; a node
// already read costs a read of its sysfs "dev" file and of its class link,
// no open of the node, no ioctl, no descriptor parse.
//
// Entries are keyed by the node's device number (its st_rdev, as sysfs
// "dev" tells it) and remember where the node's entry in
// /sys/class/hidraw links to: the node's folder below its HID device. When
// either changes (a device unplugged and another one given the same number;
// every new HID device gets a new folder name), the node is read again. A
// node that cannot be read is not remembered and is tried again by the next
// look.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/hid_bus.h"

namespace os::posix {

struct HidrawCollection {
    HidCaps caps{};
    bool hasContactWidth = false;
};

struct HidrawNode {
    HidAttributes attributes;
    // One per top-level collection; empty when the report descriptor is
    // broken (os/hid_report_descriptor.h).
    std::vector<HidrawCollection> collections;
    std::string description;  // HID_NAME of the HID device; empty when unknown
    // Of the USB device above the node (os/posix/sysfs.h): its bus and port
    // path and its serial number; empty when the node is not on USB or the
    // device has none.
    std::string location;
    std::string serialNumber;
};

// What opening a node tells: the bus type, vendor and product ids of
// HIDIOCGRAWINFO and the report descriptor.
struct HidrawRawInfo {
    uint32_t bus = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::vector<uint8_t> descriptor;
    // 0 when `descriptor` is the node's whole descriptor, else the errno of
    // the ioctl that could not give it (ReadDescriptorIoctls).
    int descriptorError = 0;
};

// Reads the report descriptor of the open node `fd` with HIDIOCGRDESCSIZE
// and HIDIOCGRDESC. Returns 0, or the errno of the ioctl that failed: EINVAL
// for a descriptor of exactly 4096 bytes, which usbhid accepts but
// HIDIOCGRDESC refuses (it gives at most 4095), ENOTTY for a file that is no
// hidraw node.
int ReadDescriptorIoctls(int fd, std::vector<uint8_t>& descriptor);

// Reads the report_descriptor file of the HID device whose sysfs folder is
// `hidDeviceFolder`: the kernel's copy of the whole descriptor, whatever its
// size. False when there is no such file or it is empty.
bool ReadDescriptorFile(const std::string& hidDeviceFolder, std::vector<uint8_t>& descriptor);

// The report descriptor of the open hidraw node `fd`: through the ioctls,
// else from the file of the node's HID device in /sys. False when neither
// gives it (a FIFO, a device that is no hidraw node).
bool ReadHidrawDescriptor(int fd, std::vector<uint8_t>& descriptor);

// The N of a node name "hidrawN"; false for any other name.
bool HidrawNumber(const char* name, uint32_t& number);

// Opens the node at `nodePath` and reads its raw info; false when it cannot
// be opened or HIDIOCGRAWINFO fails (the node is then tried again later). A
// descriptor the ioctls cannot give is left to the catalog, which reads it
// from sysfs (HidrawRawInfo::descriptorError).
using HidrawReader = bool (*)(const std::string& nodePath, HidrawRawInfo& info);

// The ioctl reader of real hidraw nodes.
bool ReadHidrawIoctls(const std::string& nodePath, HidrawRawInfo& info);

class HidrawCatalog {
public:
    // `sysRoot` and `devRoot` stand for /sys and /dev (tests give a tree of
    // their own); `reader` reads a node that is not known yet.
    HidrawCatalog(std::string sysRoot, std::string devRoot, HidrawReader reader);

    // The N of every hidrawN in <sys>/class/hidraw, ascending. Entries of
    // nodes that are gone are forgotten.
    std::vector<uint32_t> ListNodes();

    // Node hidrawN, from memory when its device number and HID device are
    // unchanged, else read now. Null when it cannot be had.
    std::shared_ptr<const HidrawNode> Lookup(uint32_t number);

    // <dev>/hidrawN.
    std::string NodePath(uint32_t number) const;

    // The N of a path that NodePath gives; false for any other path.
    bool NodeNumber(const char* path, uint32_t& number) const;

    // How many nodes were read (opened) so far, for tests and benchmarks.
    uint64_t Reads() const;

private:
    struct Entry {
        uint32_t number;
        std::string nodeLink;  // the class entry's link
        std::shared_ptr<const HidrawNode> node;
    };

    std::shared_ptr<const HidrawNode> Read(uint32_t number, const std::string& deviceFolder) const;

    const std::string sysRoot;
    const std::string devRoot;
    const HidrawReader reader;
    mutable std::mutex lock;  // the scanner and other threads look up alike
    std::map<uint64_t, Entry> entries;  // by device number
    uint64_t reads = 0;
};

// The catalog of the system's nodes: /sys, /dev and the ioctl reader.
HidrawCatalog& SystemHidrawCatalog();

}  // namespace os::posix
