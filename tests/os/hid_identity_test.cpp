// HID identity reads on device files that are no HID device (a local pipe)
// and on handles that are no open device file: no text, no attributes,
// nothing read past the caller's buffer.
#include "os/hid_identity.h"

#include <gtest/gtest.h>

#include <cstring>

#include "os/device_file.h"
#include "report_pipe.h"

namespace {

TEST(HidIdentity, FileThatIsNoHidDeviceTellsNothing) {
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    const os::NativeHandle file = os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Write);
    ASSERT_NE(file, nullptr);

    for (os::NativeHandle handle : {file, static_cast<os::NativeHandle>(nullptr)}) {
        char text[16];
        std::memset(text, 'x', sizeof text);
        EXPECT_FALSE(os::ReadHidString(library, handle, os::HidString::Manufacturer, text, sizeof text));
        EXPECT_STREQ(text, "");
        EXPECT_FALSE(os::ReadHidString(library, handle, os::HidString::Product, text, sizeof text));
        os::HidAttributes attributes{1, 2, 3};
        EXPECT_FALSE(os::ReadHidAttributes(library, handle, attributes));
        EXPECT_EQ(attributes.versionNumber, 3);
    }
    os::CloseNativeHandle(file);
}

}  // namespace
