// The Linux machine values file: each way of writing a value, comments,
// letter case of key paths, and lines the reader must not guess at.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "os/machine_values.h"

namespace {

// Writes a values file to a temporary path, points BRIMLO_MACHINE_VALUES at it and checks what
// os::MachineKey then opens and reads. The fixture sets the variable before a test opens a key and
// clears it afterwards, so each test starts from this text. The expected bytes further down must
// change together with the lines here.
constexpr const char* kText = R"([SOFTWARE\Other]
DeviceID = sz:wrong key

; a comment
[software\taviktouchparam\USBACTIVE\usb01]
# another comment
DeviceID = sz:TP-1000 ; not a comment
Path = expand_sz:%ProgramFiles%\Tool
Names = multi_sz:one|two
NoNames = multi_sz:
Count = dword:0x12345678
Blob = hex:01, ff,00
Typed = hex(7):41,00,00
Empty = sz:
BadNumber = dword:12x
BadType = text:abc
BadHex = hex:1,
TooLong = hex:100
NotAValueLine

[SOFTWARE\Later]
Count = dword:1
)";

class MachineValuesFile : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkstemp replaces the X's in place with the name it created.
        char name[] = "/tmp/brimlo-values-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before a key is opened.
        std::ofstream(path) << kText;
        setenv("BRIMLO_MACHINE_VALUES", path.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BRIMLO_MACHINE_VALUES");
        std::remove(path.c_str());
    }

    std::string path;
};

TEST_F(MachineValuesFile, EveryWayOfWritingAValue) {
    os::MachineKey key;
    ASSERT_TRUE(key.Open("SOFTWARE\\TavikTouchParam\\USBActive\\USB01"));
    const struct {
        const char* name;
        os::MachineValueRead result;
        uint32_t type;
        // Strings holding zero bytes are built with an explicit length, since a plain literal
        // would end at the first one: "one|two" becomes one, NUL, two, NUL, NUL, 9 bytes.
        std::string bytes;
    } cases[] = {
        {"DeviceID", os::MachineValueRead::Done, os::kMachineValueString, std::string("TP-1000 ; not a comment\0", 24)},
        {"Path", os::MachineValueRead::Done, os::kMachineValueExpandString, std::string("%ProgramFiles%\\Tool\0", 20)},
        {"Names", os::MachineValueRead::Done, os::kMachineValueMultiString, std::string("one\0two\0\0", 9)},
        {"NoNames", os::MachineValueRead::Done, os::kMachineValueMultiString, std::string("\0\0", 2)},
        {"Count", os::MachineValueRead::Done, os::kMachineValueNumber, "\x78\x56\x34\x12"},
        {"Blob", os::MachineValueRead::Done, os::kMachineValueBinary, std::string("\x01\xff\x00", 3)},
        {"Typed", os::MachineValueRead::Done, os::kMachineValueMultiString, std::string("A\0\0", 3)},
        {"Empty", os::MachineValueRead::Done, os::kMachineValueString, std::string("\0", 1)},
        {"BadNumber", os::MachineValueRead::Failed, 0, ""},
        {"BadType", os::MachineValueRead::Failed, 0, ""},
        {"BadHex", os::MachineValueRead::Failed, 0, ""},
        {"TooLong", os::MachineValueRead::Failed, 0, ""},
        {"NotAValueLine", os::MachineValueRead::Missing, 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[64];
        uint32_t type = 0, size = 0;
        ASSERT_EQ(key.Read(c.name, type, buffer, sizeof buffer, size), c.result) << c.name;
        // A failed or missing value has no type or bytes to compare.
        if (c.result != os::MachineValueRead::Done) continue;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(std::string(buffer, size), c.bytes) << c.name;
    }
}

TEST_F(MachineValuesFile, MissingKeyOrFile) {
    os::MachineKey key;
    // The text has a section only for a key below this one, and that does not make the parent
    // exist.
    EXPECT_FALSE(key.Open("SOFTWARE\\TavikTouchParam"));
    EXPECT_TRUE(key.Open("software\\later"));
    setenv("BRIMLO_MACHINE_VALUES", (path + ".missing").c_str(), 1);
    // This key opened a moment ago, so Open must follow the changed variable, and its failure must
    // also drop the key held before.
    EXPECT_FALSE(key.Open("SOFTWARE\\Later"));
    EXPECT_FALSE(key.IsOpen());
}

}  // namespace
