// Device interface lists and query opens: the system's lists are walked to
// their end cleanly, and an installed virtual bus's interfaces come first and
// answer query opens of their paths.
#include "os/device_interface_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/hid_bus.h"
#include "os/virtual_bus.h"

namespace {

// An arbitrary class, used where the machine itself should have no interfaces to show.
constexpr os::Guid kSomeClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// A bus with fixed interfaces: HID ones, pipe ones.
class FixedBus final : public os::VirtualBus {
public:
    // The order here is the order in which the list is expected to give the interfaces.
    std::vector<os::VirtualInterface> hid;
    std::vector<os::VirtualInterface> pipes;
    // One answer for every HID path; a test that needs different answers changes it between opens.
    os::HidQuery query;

    // Appends, so entries already in the caller's vector are kept. Any bus other than Hid gets the
    // pipes.
    void ListInterfaces(os::InterfaceBus bus, std::vector<os::VirtualInterface>& interfaces) override {
        const auto& source = bus == os::InterfaceBus::Hid ? hid : pipes;
        interfaces.insert(interfaces.end(), source.begin(), source.end());
    }
    bool QueryHid(std::string_view path, os::HidQuery& result) override {
        // Only HID paths are answered. A match copies query into result and then returns true
        // through the comma operator; without a match, result is left alone.
        for (const auto& entry : hid)
            if (entry.path == path) return result = query, true;
        return false;
    }
};

// Keeps a bus installed for a scope, including when a failed ASSERT leaves the test early. Declare
// it after the bus, so that it is destroyed first and no pointer to a dead bus stays installed.
class Installed {
public:
    explicit Installed(os::VirtualBus* bus) { os::InstallVirtualBus(bus); }
    ~Installed() { os::InstallVirtualBus(nullptr); }
};

std::string Sim(const std::string& rest) { return std::string(os::kVirtualPathPrefix) + rest; }

// Walks a list as a scan does; gives the paths it could fetch.
std::vector<std::string> Walk(os::DeviceInterfaceList& list) {
    std::vector<std::string> paths;
    std::vector<unsigned char> buffer;
    // The first index that cannot be selected ends the walk. An interface without a detail size is
    // only skipped, so one bad entry does not hide those behind it.
    for (uint32_t i = 0; list.SelectInterface(i); ++i) {
        const uint32_t size = list.DetailSize();
        if (size == 0) continue;
        buffer.assign(size, 0);
        // The path is copied into a string here, before the next round refills the buffer.
        if (const char* path = list.FetchDetail(buffer.data(), size, false)) paths.emplace_back(path);
    }
    return paths;
}

TEST(DeviceInterfaceList, SystemListsWalkToTheirEndAndQueryOpensFailCleanly) {
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    os::DeviceInterfaceList list;
    ASSERT_TRUE(list.Open(os::InterfaceBus::Hid, library.InterfaceClass()));
    for (const std::string& path : Walk(list)) {
        EXPECT_FALSE(path.empty());
        // Whatever the machine has: an open that fails, or answers that come back.
        os::HidDevice device;
        // A device that is absent, busy or protected may refuse; that is no failure of the test.
        if (!device.Open(library, path.c_str())) continue;
        os::HidAttributes attributes;
        // The results are ignored, as they depend on the machine. The calls only have to return.
        device.Attributes(attributes);
        os::HidCaps caps{};
        bool width = false;
        device.Capabilities(caps, width);
    }
    os::DeviceInterfaceList pipes;
    // Both outcomes are accepted: no list at all, or a list without interfaces.
    if (pipes.Open(os::InterfaceBus::VendorPipe, kSomeClass)) {
        EXPECT_TRUE(Walk(pipes).empty());
    }
}

TEST(DeviceInterfaceList, VirtualInterfacesComeFirstWithTheirDeviceElements) {
    FixedBus bus;
    // Each entry gives path, description, device instance and port. The second has an empty port,
    // for the missing location checked below.
    bus.hid = {{Sim("a"), "first", 7, "port-a"}, {Sim("b"), "second", 8, ""}};
    bus.pipes = {{Sim("pipe"), "pipe device", 9, "port-p"}};
    Installed installed(&bus);
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());

    os::DeviceInterfaceList list;
    ASSERT_TRUE(list.Open(os::InterfaceBus::Hid, library.InterfaceClass()));
    const std::vector<std::string> paths = Walk(list);
    // At least two, not exactly two: the machine's own HID interfaces may follow the virtual ones.
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[0], Sim("a"));
    EXPECT_EQ(paths[1], Sim("b"));

    // Selects again by index after the walk has run past the end. Device 1 belongs to the second
    // interface, so instance 8 is expected.
    ASSERT_TRUE(list.SelectDevice(1));
    EXPECT_EQ(list.DeviceInstance(), 8u);
    char description[1024];
    ASSERT_TRUE(list.DeviceDescription(description, sizeof description));
    EXPECT_STREQ(description, "second");
    // Filled beforehand, so that the empty string below proves the failed call cleared it.
    std::string location = "left over";
    EXPECT_FALSE(list.DeviceLocation(location)) << "an interface without a port";
    EXPECT_EQ(location, "");
    // Going back to a lower index must work too, and must replace what was selected before.
    ASSERT_TRUE(list.SelectDevice(0));
    ASSERT_TRUE(list.DeviceLocation(location));
    EXPECT_EQ(location, "port-a");

    os::DeviceInterfaceList pipes;
    ASSERT_TRUE(pipes.Open(os::InterfaceBus::VendorPipe, kSomeClass));
    ASSERT_TRUE(pipes.SelectDevice(0));
    ASSERT_TRUE(pipes.SelectInterface(0));
    unsigned char buffer[64];
    ASSERT_STREQ(pipes.FetchDetail(buffer, sizeof buffer, true), Sim("pipe").c_str());
    EXPECT_EQ(pipes.DeviceInstance(), 9u);
    ASSERT_TRUE(pipes.DeviceLocation(location));
    EXPECT_EQ(location, "port-p");

    os::DeviceInterfaceList unselected;
    // Opened but with nothing selected, so there is no device whose location could be told.
    ASSERT_TRUE(unselected.Open(os::InterfaceBus::Hid, library.InterfaceClass()));
    EXPECT_FALSE(unselected.DeviceLocation(location));
}

TEST(DeviceInterfaceList, DetailAndDescriptionThatDoNotFitAreRefused) {
    FixedBus bus;
    const std::string longPath = Sim(std::string(5000, 'p'));
    // The descriptions sit on both sides of the limit: 1023 characters and the terminator just
    // fill the 1024-byte buffer below, while 1024 characters would need 1025.
    bus.hid = {{longPath, std::string(1023, 'd'), 1, ""}, {Sim("short"), std::string(1024, 'd'), 2, ""}};
    Installed installed(&bus);
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    os::DeviceInterfaceList list;
    ASSERT_TRUE(list.Open(os::InterfaceBus::Hid, library.InterfaceClass()));

    ASSERT_TRUE(list.SelectInterface(0));
    // The size includes the terminating zero, hence one more than the path's length.
    ASSERT_EQ(list.DetailSize(), longPath.size() + 1);
    std::vector<unsigned char> buffer(longPath.size() + 1);
    // One byte too few gives null and not a shortened path, which would name a different device.
    EXPECT_EQ(list.FetchDetail(buffer.data(), static_cast<uint32_t>(longPath.size()), false), nullptr);
    EXPECT_STREQ(list.FetchDetail(buffer.data(), static_cast<uint32_t>(buffer.size()), false), longPath.c_str());

    char description[1024];
    ASSERT_TRUE(list.SelectDevice(0));
    EXPECT_TRUE(list.DeviceDescription(description, sizeof description));
    EXPECT_EQ(std::string(description), std::string(1023, 'd'));
    ASSERT_TRUE(list.SelectDevice(1));
    EXPECT_FALSE(list.DeviceDescription(description, sizeof description));
    // The refused description leaves an empty string, not the 1023 characters from the call
    // before.
    EXPECT_STREQ(description, "");
}

TEST(HidDevice, VirtualPathsAreAnsweredByTheBusOnly) {
    FixedBus bus;
    bus.hid = {{Sim("present"), "", 1, ""}};
    bus.query.attributes = {0x2A5C, 0x0103, 0x0123};
    bus.query.caps.inputReportByteLength = 65;
    bus.query.hasContactWidth = true;
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    os::HidDevice device;
    // No bus installed: a simulated path opens nothing.
    EXPECT_FALSE(device.Open(library, Sim("present").c_str()));

    // Installed only now, as the open above needs a time without a bus.
    Installed installed(&bus);
    // The prefix alone is not enough; the bus must know the path.
    EXPECT_FALSE(device.Open(library, Sim("absent").c_str()));
    ASSERT_TRUE(device.Open(library, Sim("present").c_str()));
    os::HidAttributes attributes;
    ASSERT_TRUE(device.Attributes(attributes));
    EXPECT_EQ(attributes.vendorId, 0x2A5C);
    EXPECT_EQ(attributes.productId, 0x0103);
    EXPECT_EQ(attributes.versionNumber, 0x0123);
    os::HidCaps caps{};
    bool width = false;
    ASSERT_TRUE(device.Capabilities(caps, width));
    EXPECT_EQ(caps.inputReportByteLength, 65);
    EXPECT_TRUE(width);

    // Without the library nothing opens.
    os::HidLibrary unloaded;
    // The device is still open from before. The failed open must also drop that state, which the
    // refused calls below check.
    EXPECT_FALSE(device.Open(unloaded, Sim("present").c_str()));
    EXPECT_FALSE(device.Attributes(attributes));
    std::string serial = "left over";
    EXPECT_FALSE(device.SerialNumber(serial)) << "a closed device tells none";
    EXPECT_EQ(serial, "");
}

// A serial number is checked wherever it comes from: what the bus gives here
// is what a device's string descriptor could hold.
TEST(HidDevice, SerialNumberIsTakenOnlyAsPrintableTextOfAUsbStringsLength) {
    // One row of the table: what labels a failure, given is the bus's answer, and taken tells
    // whether it must be accepted.
    struct Case {
        const char* what;
        std::string given;
        bool taken;
    };
    // The split literal keeps C from being read as part of the hex escape. The explicit length of
    // 4 keeps the zero byte; without it the string would end at AB and be acceptable. The last two
    // rows test the limit and one byte above it.
    const Case cases[] = {
        {"plain", "PANEL-0042", true},
        {"with a blank", "SN 17", true},
        {"UTF-8", "S\xC3\xA9rie", true},
        {"none", "", false},
        {"control character", std::string("AB\x01" "C"), false},
        {"line end", "AB\n", false},
        {"zero byte inside", std::string("AB\0C", 4), false},
        {"delete", "AB\x7F", false},
        {"longest", std::string(os::kMaxSerialNumberBytes, 'S'), true},
        {"one byte longer", std::string(os::kMaxSerialNumberBytes + 1, 'S'), false},
    };
    FixedBus bus;
    bus.hid = {{Sim("present"), "", 1, ""}};
    Installed installed(&bus);
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    for (const Case& c : cases) {
        // Set before the open, so each round's new device meets this row's answer.
        bus.query.serialNumber = c.given;
        os::HidDevice device;
        ASSERT_TRUE(device.Open(library, Sim("present").c_str()));
        std::string serial = "left over";
        EXPECT_EQ(device.SerialNumber(serial), c.taken) << c.what;
        // A refused number must leave an empty string, and an accepted one must come through
        // unchanged.
        EXPECT_EQ(serial, c.taken ? c.given : "") << c.what;
    }
}

}  // namespace
