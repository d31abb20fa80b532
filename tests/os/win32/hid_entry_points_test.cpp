// hid.dll as the HID backend loads it: a library that lacks any of the eight
// entry points counts as missing, so that none of them is ever called; the
// serial number's entry point comes along where there is one.
#include "os/win32/hid_entry_points.h"

#include <gtest/gtest.h>

namespace {

bool AllNull(const os::win32::HidEntryPoints& entries) {
    return entries.HidD_GetHidGuid == nullptr && entries.HidD_GetAttributes == nullptr &&
           entries.HidD_GetPreparsedData == nullptr && entries.HidD_FreePreparsedData == nullptr &&
           entries.HidP_GetCaps == nullptr && entries.HidD_GetManufacturerString == nullptr &&
           entries.HidD_GetProductString == nullptr && entries.HidP_GetSpecificValueCaps == nullptr &&
           entries.HidD_GetSerialNumberString == nullptr;
}

TEST(HidEntryPoints, SystemHidLibraryHasAllEight) {
    os::win32::HidEntryPoints entries;
    HMODULE module = os::win32::LoadHidEntryPoints("hid.dll", entries);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(entries.HidD_GetHidGuid, nullptr);
    EXPECT_NE(entries.HidP_GetSpecificValueCaps, nullptr);
    EXPECT_NE(entries.HidD_GetProductString, nullptr);
    EXPECT_NE(entries.HidD_GetSerialNumberString, nullptr);
    FreeLibrary(module);
}

TEST(HidEntryPoints, LibraryLackingThemCountsAsMissing) {
    os::win32::HidEntryPoints entries;
    // kernel32 loads but exports none of them.
    EXPECT_EQ(os::win32::LoadHidEntryPoints("kernel32.dll", entries), nullptr);
    EXPECT_TRUE(AllNull(entries));
    EXPECT_EQ(os::win32::LoadHidEntryPoints("brimlo-no-such-library.dll", entries), nullptr);
    EXPECT_TRUE(AllNull(entries));
}

}  // namespace
