// A device's location from its location paths, as the Windows backend reads
// them for every device: the first path of the value, cut back to the USB
// device so that a composite device's interface and the same device in
// another mode at the same port give the same text, and values that end
// badly refused. Wine shows no USB devices, so the values are the ones a
// real system gives, written out here.
#include "os/win32/location_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A REG_MULTI_SZ value: each path with its zero, and one zero more.
std::string MultiString(std::initializer_list<std::string> paths) {
    std::string value;
    for (const std::string& path : paths) value += path + '\0';
    return value + '\0';
}

constexpr const char* kPort = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)";

TEST(LocationFromPaths, FirstPathCutBackToItsUsbDevice) {
    struct Case {
        const char* what;
        std::string value;
        const char* location;  // null: refused
    };
    const std::string port = kPort;
    const Case cases[] = {
        {"a device behind a hub", MultiString({port, "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)"}), kPort},
        {"an interface of the composite device there", MultiString({port + "#USBMI(1)"}), kPort},
        {"interface 0", MultiString({port + "#USBMI(0)"}), kPort},
        {"at a root port", MultiString({"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(7)#USBMI(2)"}),
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(7)"},
        {"ten-port hub", MultiString({"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(12)#USB(10)"}),
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(12)#USB(10)"},
        {"not on USB: whole", MultiString({"ACPI(_SB_)#ACPI(PCI0)#ACPI(I2C1)#ACPI(TPL0)"}),
         "ACPI(_SB_)#ACPI(PCI0)#ACPI(I2C1)#ACPI(TPL0)"},
        {"a root hub is no device", MultiString({"PCIROOT(0)#PCI(1400)#USBROOT(0)"}), "PCIROOT(0)#PCI(1400)#USBROOT(0)"},
        {"no digits is no device element", MultiString({"PCIROOT(0)#USB()#USB(x)"}), "PCIROOT(0)#USB()#USB(x)"},
        {"one path without the final zero", port + '\0', kPort},
        {"no path", MultiString({}), nullptr},
        {"first path not ended", port, nullptr},
        {"empty", "", nullptr},
        {"a blank", MultiString({"PCIROOT(0)#PCI(14 00)"}), nullptr},
        {"a control character", MultiString({"PCIROOT(0)\x01#USB(1)"}), nullptr},
        {"beyond ASCII", MultiString({"PCIROOT(0)#USB(1)\xC3\xA9"}), nullptr},
        {"longest", MultiString({std::string(os::win32::kMaxLocationBytes, 'P')}), nullptr},
        {"one byte too long", MultiString({std::string(os::win32::kMaxLocationBytes + 1, 'P')}), nullptr},
    };
    for (const Case& c : cases) {
        std::string location = "left over";
        const bool taken = os::win32::LocationFromPaths(c.value.data(), c.value.size(), location);
        if (std::string(c.what) == "longest") {
            EXPECT_TRUE(taken) << c.what;
            EXPECT_EQ(location.size(), os::win32::kMaxLocationBytes) << c.what;
            continue;
        }
        EXPECT_EQ(taken, c.location != nullptr) << c.what;
        EXPECT_EQ(location, c.location != nullptr ? c.location : "") << c.what;
    }
    std::string location;
    EXPECT_FALSE(os::win32::LocationFromPaths(nullptr, 8, location));
}

// The controller in normal mode is composite (a touch and a command
// interface), its bootloader is not: the same port, the same text.
TEST(LocationFromPaths, NormalAndDownloadModeAtOnePortAgree) {
    const std::string normal = MultiString({std::string(kPort) + "#USBMI(1)"});
    const std::string download = MultiString({kPort});
    std::string fromNormal, fromDownload;
    ASSERT_TRUE(os::win32::LocationFromPaths(normal.data(), normal.size(), fromNormal));
    ASSERT_TRUE(os::win32::LocationFromPaths(download.data(), download.size(), fromDownload));
    EXPECT_EQ(fromNormal, fromDownload);
    EXPECT_EQ(os::win32::UsbDevicePart("A#USB(1)#USB(2)#USBMI(0)"), "A#USB(1)#USB(2)");
    EXPECT_EQ(os::win32::UsbDevicePart(""), "");
}

}  // namespace
