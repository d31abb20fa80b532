// Windows only: the named objects that Brimlo shares read back with the
// shared-object DACL (everyone may use them, only SYSTEM and Administrators
// may rewrite the DACL or take ownership, the owner gets no implicit right to
// rewrite it) and with inheritable handles; unnamed objects keep the
// defaults.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "os/event.h"
#include "os/named_mapping.h"
#include "os/named_mutex.h"
#include "os/win32/windows_headers.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;
using ostest::UniqueName;

constexpr DWORD kChangeSecurity = WRITE_DAC | WRITE_OWNER;
constexpr DWORD kEventQueryState = 0x0001;  // not in every SDK's headers

struct NamedKind {
    const char* label;
    std::function<os::NativeHandle(const std::string&)> create;
    GENERIC_MAPPING mapping;  // the object type's meaning of the generic rights
    DWORD everyoneNeeds;      // what every user must be able to do with it
};

const NamedKind kKinds[] = {
    {"mapping",
     [](const std::string& name) {
         bool createdNew = false;
         return os::CreateNamedMapping(name, 4096, createdNew);
     },
     {STANDARD_RIGHTS_READ | FILE_MAP_READ, STANDARD_RIGHTS_WRITE | FILE_MAP_WRITE,
      STANDARD_RIGHTS_EXECUTE | FILE_MAP_EXECUTE, FILE_MAP_ALL_ACCESS},
     FILE_MAP_READ | FILE_MAP_WRITE},
    {"event", [](const std::string& name) { return os::CreateNamedEvent(name, true, false); },
     {STANDARD_RIGHTS_READ | kEventQueryState, STANDARD_RIGHTS_WRITE | EVENT_MODIFY_STATE,
      STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, EVENT_ALL_ACCESS},
     EVENT_MODIFY_STATE | SYNCHRONIZE},
    {"mutex", [](const std::string& name) { return os::CreateNamedMutex(name); },
     {STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE,
      STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTEX_ALL_ACCESS},
     SYNCHRONIZE},
};

void PrintTo(const NamedKind& kind, std::ostream* os) { *os << kind.label; }

class NamedObjectSecurity : public ::testing::TestWithParam<NamedKind> {};

// One SID in its own buffer.
struct WellKnownSid {
    explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof(bytes);
        ok = CreateWellKnownSid(type, nullptr, bytes, &size) != 0;
    }
    PSID get() { return bytes; }
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
    bool ok = false;
};

// What GetSecurityInfo gave: whether a DACL came, how many entries it has
// and how many of them are not plain allow entries.
struct DaclReading {
    bool read = false;
    DWORD entries = 0;
    DWORD deniedEntries = 0;
};

DaclReading ReadDacl(os::NativeHandle handle, PSECURITY_DESCRIPTOR& descriptor, PACL& dacl) {
    DaclReading reading;
    const DWORD error = GetSecurityInfo(handle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS || dacl == nullptr) return reading;
    reading.read = true;
    reading.entries = dacl->AceCount;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (GetAce(dacl, i, reinterpret_cast<void**>(&header)) && header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ++reading.deniedEntries;
        }
    }
    return reading;
}

// The access that the DACL allows `sid` (0 when no entry names it), with
// generic rights mapped to the object type's own.
DWORD AllowedFor(PACL dacl, PSID sid, GENERIC_MAPPING mapping) {
    DWORD mask = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (!EqualSid(reinterpret_cast<PSID>(&ace->SidStart), sid)) continue;
        DWORD entry = ace->Mask;
        MapGenericMask(&entry, &mapping);
        mask |= entry;
    }
    return mask;
}

bool Inheritable(os::NativeHandle handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST_P(NamedObjectSecurity, DaclLetsEveryoneUseButOnlyAdministratorsAndSystemChangeIt) {
    const NamedKind& kind = GetParam();
    ScopedHandle object(kind.create(UniqueName(std::string("security-") + kind.label)));
    ASSERT_NE(object.get(), nullptr);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    const DaclReading reading = ReadDacl(object.get(), descriptor, dacl);
    ASSERT_TRUE(reading.read) << "GetSecurityInfo gave no DACL";
    WellKnownSid everyone(WinWorldSid), administrators(WinBuiltinAdministratorsSid),
        system(WinLocalSystemSid), owner(WinCreatorOwnerRightsSid);
    ASSERT_TRUE(everyone.ok && administrators.ok && system.ok && owner.ok);

    EXPECT_EQ(reading.entries, 4u);
    EXPECT_EQ(reading.deniedEntries, 0u);
    const DWORD everyoneMask = AllowedFor(dacl, everyone.get(), kind.mapping);
    EXPECT_EQ(everyoneMask & kind.everyoneNeeds, kind.everyoneNeeds) << std::hex << everyoneMask;
    EXPECT_EQ(everyoneMask & kChangeSecurity, 0u) << std::hex << everyoneMask;
    const DWORD ownerMask = AllowedFor(dacl, owner.get(), kind.mapping);
    EXPECT_EQ(ownerMask & kChangeSecurity, 0u) << std::hex << ownerMask;
    EXPECT_NE(ownerMask, 0u);
    for (PSID sid : {administrators.get(), system.get()}) {
        const DWORD mask = AllowedFor(dacl, sid, kind.mapping);
        EXPECT_EQ(mask & kind.mapping.GenericAll, kind.mapping.GenericAll) << std::hex << mask;
        EXPECT_EQ(mask & kChangeSecurity, kChangeSecurity) << std::hex << mask;
    }
    LocalFree(descriptor);
}

TEST_P(NamedObjectSecurity, HandlesAreInheritableForCreatorAndOpener) {
    const NamedKind& kind = GetParam();
    const std::string name = UniqueName(std::string("inherit-") + kind.label);
    ScopedHandle created(kind.create(name));
    ScopedHandle opened(kind.create(name));
    ASSERT_NE(created.get(), nullptr);
    ASSERT_NE(opened.get(), nullptr);
    EXPECT_TRUE(Inheritable(created.get()));
    EXPECT_TRUE(Inheritable(opened.get()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NamedObjectSecurity, ::testing::ValuesIn(kKinds),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST(UnnamedObjectSecurity, KeepDefaultHandles) {
    ScopedHandle event(os::CreateEventObject(true, false));
    ScopedHandle mutex(os::CreateNamedMutex(""));
    ASSERT_NE(event.get(), nullptr);
    ASSERT_NE(mutex.get(), nullptr);
    EXPECT_FALSE(Inheritable(event.get()));
    EXPECT_FALSE(Inheritable(mutex.get()));
}

}  // namespace
