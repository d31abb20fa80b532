// The hidraw catalog over a sysfs and dev tree of the test's own: a node is
// read once, read again when its device number or HID device changes, and
// what a node's descriptor holds comes out per top-level collection.
#include "os/posix/hidraw_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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

// The fake nodes: what reading each path gives, and how often it was read.
std::map<std::string, os::posix::HidrawRawInfo> nodes;
std::map<std::string, int> readsOf;

bool FakeReader(const std::string& nodePath, os::posix::HidrawRawInfo& info) {
    ++readsOf[nodePath];
    const auto found = nodes.find(nodePath);
    if (found == nodes.end()) return false;
    info = found->second;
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

    // hidrawN with its device number, below the HID device folder `hidDevice`
    // of the USB interface 1-1:1.0, as the kernel lays them out.
    void AddNode(uint32_t number, const std::string& deviceNumber, const std::string& hidDevice) {
        const std::string name = "hidraw" + std::to_string(number);
        const fs::path device = root / "sys/devices/usb1/1-1/1-1:1.0" / hidDevice;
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

}  // namespace
