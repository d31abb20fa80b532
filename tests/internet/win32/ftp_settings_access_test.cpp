// Windows: the password is stored encrypted, never as its own bytes, under a
// key whose access rule admits only administrators and the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internet/ftp_settings.h"
#include "os/win32/windows_headers.h"

namespace {

// Saves settings, then reads the registry directly to check how the password is stored and who may
// open its key. This helper cuts the root's name off the location because the registry calls take
// the root as a handle.
std::string KeyPath() { return FtpSettingsLocation().substr(std::string("HKEY_LOCAL_MACHINE\\").size()); }

TEST(FtpSettingsAccess, StoresPasswordSealedUnderAdministratorsOnlyKey) {
    const FtpSettings settings{"127.0.0.1", 21, "brimlo", "s3cret-Pw"};
    std::string error;
    ASSERT_TRUE(SaveFtpSettings(settings, error)) << error;

    HKEY key = nullptr;
    // Asks for the 64-bit view, so a 32-bit build looks at the same key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    std::vector<BYTE> sealed(4096);
    DWORD size = static_cast<DWORD>(sealed.size());
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Password", nullptr, &type, sealed.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The query replaced the buffer's size with the stored one; the unused rest is cut off before
    // the search.
    sealed.resize(size);
    const std::string bytes(sealed.begin(), sealed.end());
    EXPECT_EQ(bytes.find(settings.password), std::string::npos);

    std::vector<BYTE> descriptor(4096);
    DWORD descriptorSize = static_cast<DWORD>(descriptor.size());
    ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &descriptorSize), ERROR_SUCCESS);
    RegCloseKey(key);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    // A null list would grant everyone full access.
    ASSERT_NE(dacl, nullptr);
    // One entry for administrators and one for the system.
    EXPECT_EQ(dacl->AceCount, 2);
}

}  // namespace
