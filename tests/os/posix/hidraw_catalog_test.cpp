// The hidraw catalog over a sysfs and dev tree of the test's own: a node is
// read once, read again when its device number or HID device changes, what
// a node's descriptor holds comes out per top-level collection, and its USB
// device's port and serial number come with it.
#include "os/posix/hidraw_catalog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "os/posix/sysfs.h"

namespace {

namespace fs = std::filesystem;

// The touch collection (report 1: 13 bytes in, a 1-byte feature) and the
// command collection (report 3: 64 bytes each way) of one controller.
const std::vector<uint8_t> kTouchAndCommand = {
    0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01,  // Digitizers / Touch Screen, Report ID 1
    0x09, 0x22, 0xA1, 0x02,                          //   Finger
    0x75, 0x08, 0x95, 0x0D, 0x81, 0x02,              //     13 bytes in
    0xC0,
    0x09, 0x55, 0x95, 0x01, 0xB1, 0x02,              //   Contact Count Maximum, 1 byte feature
    0xC0,
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03,  // Vendor, Report ID 3
    0x09, 0x02, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,        //   64 bytes in
    0x09, 0x03, 0x95, 0x40, 0x91, 0x02,                    //   64 bytes out
    0xC0,
};

// kTouchAndCommand behind long items (which readers skip), `total` bytes in all.
std::vector<uint8_t> PaddedTo(size_t total) {
    size_t padding = total - kTouchAndCommand.size();
    const size_t items = (padding + 257) / 258;  // at most 3 + 255 bytes each
    std::vector<uint8_t> descriptor;
    for (size_t i = 0; i < items; ++i) {
        const size_t bytes = padding / (items - i);
        descriptor.insert(descriptor.end(), {0xFE, static_cast<uint8_t>(bytes - 3), 0x00});
        descriptor.insert(descriptor.end(), bytes - 3, 0xA5);
        padding -= bytes;
    }
    descriptor.insert(descriptor.end(), kTouchAndCommand.begin(), kTouchAndCommand.end());
    return descriptor;
}

// The fake nodes: what reading each path gives, and how often it was read.
std::map<std::string, os::posix::HidrawRawInfo> nodes;
std::map<std::string, int> readsOf;

// Refuses a descriptor above 4095 bytes with EINVAL, as HIDIOCGRDESC does.
bool FakeReader(const std::string& nodePath, os::posix::HidrawRawInfo& info) {
    ++readsOf[nodePath];
    const auto found = nodes.find(nodePath);
    if (found == nodes.end()) return false;
    info = found->second;
    if (info.descriptor.size() > 4095) {
        info.descriptor.clear();
        info.descriptorError = EINVAL;
    }
    return true;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
}

class HidrawCatalogTest : public testing::Test {
protected:
    void SetUp() override {
        root = fs::path(testing::TempDir()) /
               ("brimlo_hidraw_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        WriteText(root / "sys/devices/usb1/1-1/bcdDevice", "0123\n");
        fs::create_directories(root / "sys/class/hidraw");
        fs::create_directories(root / "dev");
        nodes.clear();
        readsOf.clear();
        nodes[(root / "dev/hidraw0").string()] = {3, 0x1234, 0x5678, kTouchAndCommand};
        AddNode(0, "247:0", "0003:1234:5678.0001");
    }
    void TearDown() override { fs::remove_all(root); }

    // The HID device folder `hidDevice` below interface 1.0 of the USB
    // device folder `usbDevice` (below sys/devices).
    fs::path HidDevice(const std::string& hidDevice, const std::string& usbDevice = "usb1/1-1") const {
        const fs::path usb = root / "sys/devices" / usbDevice;
        return usb / (usb.filename().string() + ":1.0") / hidDevice;
    }

    // hidrawN with its device number, below the HID device folder `hidDevice`
    // of the USB device `usbDevice`'s interface 1.0, as the kernel lays them out.
    void AddNode(uint32_t number, const std::string& deviceNumber, const std::string& hidDevice,
                 const std::string& usbDevice = "usb1/1-1") {
        const std::string name = "hidraw" + std::to_string(number);
        const fs::path device = HidDevice(hidDevice, usbDevice);
        WriteText(device / "uevent", "HID_ID=0003:00001234:00005678\nHID_NAME=Maker Touch " + hidDevice + "\n");
        const fs::path node = device / "hidraw" / name;
        WriteText(node / "dev", deviceNumber + "\n");
        fs::remove(node / "device");
        fs::create_directory_symlink("../..", node / "device");
        const fs::path link = root / "sys/class/hidraw" / name;
        fs::remove(link);
        fs::create_directory_symlink(node, link);
    }

    os::posix::HidrawCatalog Catalog() const {
        return os::posix::HidrawCatalog((root / "sys").string(), (root / "dev").string(), &FakeReader);
    }
    int Reads(uint32_t number) const { return readsOf[(root / ("dev/hidraw" + std::to_string(number))).string()]; }

    fs::path root;
};

TEST_F(HidrawCatalogTest, NodeIsReadOnceWithEachCollectionsCapabilities) {
    os::posix::HidrawCatalog catalog = Catalog();
    const auto node = catalog.Lookup(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->attributes.vendorId, 0x1234);
    EXPECT_EQ(node->attributes.productId, 0x5678);
    EXPECT_EQ(node->attributes.versionNumber, 0x0123);  // bcdDevice of the USB device
    EXPECT_EQ(node->description, "Maker Touch 0003:1234:5678.0001");
    ASSERT_EQ(node->collections.size(), 2u);
    EXPECT_EQ(node->collections[0].caps.usagePage, 0x0D);
    EXPECT_EQ(node->collections[0].caps.inputReportByteLength, 14);
    EXPECT_EQ(node->collections[0].caps.outputReportByteLength, 0);
    EXPECT_EQ(node->collections[0].caps.featureReportByteLength, 2);
    EXPECT_EQ(node->collections[1].caps.usagePage, 0xFF00);
    EXPECT_EQ(node->collections[1].caps.inputReportByteLength, 65);
    EXPECT_EQ(node->collections[1].caps.outputReportByteLength, 65);

    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(catalog.ListNodes(), std::vector<uint32_t>{0});
        EXPECT_EQ(catalog.Lookup(0), node);
    }
    EXPECT_EQ(Reads(0), 1);
    EXPECT_EQ(catalog.Reads(), 1u);
}

TEST_F(HidrawCatalogTest, ChangedDeviceNumberOrHidDeviceIsReadAgain) {
    os::posix::HidrawCatalog catalog = Catalog();
    ASSERT_NE(catalog.Lookup(0), nullptr);
    AddNode(0, "247:7", "0003:1234:5678.0001");  // another device number
    ASSERT_NE(catalog.Lookup(0), nullptr);
    EXPECT_EQ(Reads(0), 2);
    AddNode(0, "247:7", "0003:1234:5678.0002");  // unplugged, and another device in its place
    const auto node = catalog.Lookup(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Reads(0), 3);
    EXPECT_EQ(node->description, "Maker Touch 0003:1234:5678.0002");
    EXPECT_EQ(catalog.Lookup(0), node);
    EXPECT_EQ(Reads(0), 3);
}

TEST_F(HidrawCatalogTest, GoneNodeIsForgottenAndUnreadableNodeIsTriedAgain) {
    os::posix::HidrawCatalog catalog = Catalog();
    ASSERT_NE(catalog.Lookup(0), nullptr);
    fs::remove(root / "sys/class/hidraw/hidraw0");
    EXPECT_TRUE(catalog.ListNodes().empty());
    AddNode(0, "247:0", "0003:1234:5678.0001");
    ASSERT_NE(catalog.Lookup(0), nullptr);
    EXPECT_EQ(Reads(0), 2);

    // hidraw5 cannot be opened (no fake node behind it): not remembered.
    AddNode(5, "247:5", "0003:1234:5678.0003");
    EXPECT_EQ(catalog.ListNodes(), (std::vector<uint32_t>{0, 5}));
    EXPECT_EQ(catalog.Lookup(5), nullptr);
    EXPECT_EQ(catalog.Lookup(5), nullptr);
    EXPECT_EQ(Reads(5), 2);
    nodes[(root / "dev/hidraw5").string()] = {3, 0x1234, 0x0001, {0x01}};  // opens, broken descriptor
    const auto node = catalog.Lookup(5);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->collections.empty());
    EXPECT_EQ(catalog.Lookup(5), node);
    EXPECT_EQ(Reads(5), 3);
}

// usbhid takes descriptors of up to 4096 bytes, HIDIOCGRDESC gives at most
// 4095: a longer one comes from the HID device's report_descriptor file.
TEST_F(HidrawCatalogTest, DescriptorTheIoctlCannotGiveIsReadFromSysfs) {
    struct Case {
        const char* what;
        size_t size;
        bool sysfsFile;
        bool listed;
    };
    const Case cases[] = {
        {"largest the ioctl gives", 4095, false, true},
        {"one byte more, from sysfs", 4096, true, true},
        {"one byte more, no sysfs file", 4096, false, false},
    };
    uint32_t number = 1;
    for (const Case& c : cases) {
        const std::string hidDevice = "0003:1234:5678.000" + std::to_string(number + 1);
        AddNode(number, "247:" + std::to_string(number), hidDevice);
        const std::vector<uint8_t> descriptor = PaddedTo(c.size);
        ASSERT_EQ(descriptor.size(), c.size);
        nodes[(root / ("dev/hidraw" + std::to_string(number))).string()] = {3, 0x1234, 0x5678, descriptor};
        if (c.sysfsFile) {
            WriteText(HidDevice(hidDevice) / "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
        }
        os::posix::HidrawCatalog catalog = Catalog();
        const auto node = catalog.Lookup(number);
        ASSERT_EQ(node != nullptr, c.listed) << c.what;
        if (node != nullptr) {
            ASSERT_EQ(node->collections.size(), 2u) << c.what;
            EXPECT_EQ(node->collections[1].caps.outputReportByteLength, 65) << c.what;
        }
        ++number;
    }
}

TEST_F(HidrawCatalogTest, MalformedSysfsAndForeignNamesAreRefused) {
    os::posix::HidrawCatalog catalog = Catalog();
    WriteText(root / "sys/class/hidraw/hidraw0/dev", "not a number\n");
    EXPECT_EQ(catalog.Lookup(0), nullptr);
    EXPECT_EQ(catalog.Lookup(9), nullptr);  // no such node
    EXPECT_EQ(Reads(0), 0);
    fs::create_directories(root / "sys/class/hidraw/hidrawX");
    fs::create_directories(root / "sys/class/hidraw/hidraw");
    EXPECT_EQ(catalog.ListNodes(), std::vector<uint32_t>{0});

    uint32_t number = 0;
    EXPECT_TRUE(catalog.NodeNumber(catalog.NodePath(12).c_str(), number));
    EXPECT_EQ(number, 12u);
    EXPECT_FALSE(catalog.NodeNumber((root / "devx/hidraw1").c_str(), number));
    EXPECT_FALSE(catalog.NodeNumber((root / "dev/hidraw1a").c_str(), number));
    EXPECT_FALSE(catalog.NodeNumber("/tmp/hidraw1", number));
}

// Where a node's USB device is plugged in and its serial number, from the
// folder names and files of the tree: a hub's port, a root port, a device
// without serial number, and nodes that are not on USB at all.
TEST_F(HidrawCatalogTest, UsbDevicesPortAndSerialNumberComeWithTheNode) {
    struct Case {
        const char* what;
        const char* usbDevice;  // below sys/devices
        uint32_t bus;           // of HIDIOCGRAWINFO; 3 is USB
        const char* serialFile; // null: none
        const char* location;
        const char* serialNumber;
    };
    const Case cases[] = {
        {"behind a hub", "pci0000:00/0000:00:14.0/usb1/1-2/1-2.3", 3, "PANEL-0042\n", "1-2.3", "PANEL-0042"},
        {"at a root port", "pci0000:00/0000:00:14.0/usb2/2-4", 3, "0001\n", "2-4", "0001"},
        {"without serial number", "usb1/1-1", 3, nullptr, "1-1", ""},
        {"deep chain", "usb3/3-1/3-1.4/3-1.4.2/3-1.4.2.7", 3, "A B\n", "3-1.4.2.7", "A B"},
        {"serial of two lines", "usb1/1-5", 3, "ONE\nTWO\n", "1-5", ""},
        {"serial too long", "usb1/1-6", 3, nullptr, "1-6", ""},
        {"not on USB", "platform/i2c-1/1-0010", 0x18, "X\n", "", ""},
        {"USB bus, folder no port", "virtual/misc/uhid", 3, "X\n", "", ""},
    };
    uint32_t number = 1;
    for (const Case& c : cases) {
        const std::string hidDevice = "0003:1234:5678.00" + std::to_string(10 + number);
        AddNode(number, "247:" + std::to_string(number), hidDevice, c.usbDevice);
        const fs::path usb = root / "sys/devices" / c.usbDevice;
        if (c.serialFile != nullptr) WriteText(usb / "serial", c.serialFile);
        if (std::string(c.what) == "serial too long") WriteText(usb / "serial", std::string(379, 'S') + "\n");
        nodes[(root / ("dev/hidraw" + std::to_string(number))).string()] = {c.bus, 0x1234, 0x5678, kTouchAndCommand};
        os::posix::HidrawCatalog catalog = Catalog();
        const auto node = catalog.Lookup(number);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(node->location, c.location) << c.what;
        EXPECT_EQ(node->serialNumber, c.serialNumber) << c.what;
        ++number;
    }
}

TEST(UsbPortPath, TakesOnlyBusAndPortNames) {
    struct Case {
        const char* folder;
        const char* location;  // null: refused
    };
    const Case cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2.3", "1-2.3"},
        {"/sys/devices/usb1/1-2", "1-2"},
        {"12-10.4.2", "12-10.4.2"},
        {"/sys/devices/usb1/1-1.2.3.4.5.6.7", "1-1.2.3.4.5.6.7"},
        {"/sys/devices/usb1/1-1.2.3.4.5.6.7.8", nullptr},  // deeper than USB goes
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1", nullptr},  // a root hub
        {"/sys/devices/usb1/1-2/1-2:1.0", nullptr},               // an interface
        {"/sys/devices/usb1/1-", nullptr},
        {"/sys/devices/usb1/-2", nullptr},
        {"/sys/devices/usb1/1-2..3", nullptr},
        {"/sys/devices/usb1/1-2.3.", nullptr},
        {"/sys/devices/usb1/1-1234", nullptr},
        {"/sys/devices/usb1/1-2.x", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string location = "unchanged";
        EXPECT_EQ(os::posix::UsbPortPath(c.folder, location), c.location != nullptr) << c.folder;
        EXPECT_EQ(location, c.location != nullptr ? c.location : "unchanged") << c.folder;
    }
}

}  // namespace
