// Machine values as a test filled them (an INI file on Linux, the registry
// of the Wine prefix on Windows): types and bytes as stored, values that do
// not fit, missing values and keys.
#include "os/machine_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_values_source.h"

namespace {

// Copies by the string's length, not up to the first zero byte, so embedded and trailing zeros
// reach the source.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class MachineValues : public testing::Test {
protected:
    void SetUp() override {
        // The explicit lengths take in the terminators: "TP-1000" is 7 characters plus one zero, 8
        // bytes; "one" and "two" with a zero after each and a closing zero make 9.
        ASSERT_TRUE(source.Fill({
            {"DeviceID", os::kMachineValueString, Bytes(std::string("TP-1000", 8))},
            {"Unterminated", os::kMachineValueString, Bytes("AB")},
            {"Names", os::kMachineValueMultiString, Bytes(std::string("one\0two\0\0", 9))},
            {"Count", os::kMachineValueNumber, {0x12, 0x00, 0x00, 0x00}},
            {"Empty", os::kMachineValueString, {}},
        }));
        ASSERT_TRUE(key.Open(source.KeyPath()));
    }

    // Declared before the key, so it is destroyed after it: the key object is gone before the
    // source removes what it filled in.
    ostest::MachineValuesSource source;
    os::MachineKey key;
    char buffer[256] = {};
    uint32_t type = 0;
    uint32_t size = 0;
};

TEST_F(MachineValues, ValuesComeWithTheirTypeAndBytesAsStored) {
    const struct {
        const char* name;
        uint32_t type;
        std::string bytes;
    } cases[] = {
        {"DeviceID", os::kMachineValueString, std::string("TP-1000", 8)},
        {"deviceid", os::kMachineValueString, std::string("TP-1000", 8)},  // names ignore letter case
        {"Unterminated", os::kMachineValueString, "AB"},
        {"Names", os::kMachineValueMultiString, std::string("one\0two\0\0", 9)},
        {"Count", os::kMachineValueNumber, std::string("\x12\0\0\0", 4)},
        {"Empty", os::kMachineValueString, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(key.Read(c.name, type, buffer, sizeof buffer, size), os::MachineValueRead::Done) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        // Built from the returned size, so terminators are compared as well. "Unterminated" must
        // come back as 2 bytes, with no zero added, and "Empty" as a successful read of 0 bytes.
        EXPECT_EQ(std::string(buffer, size), c.bytes) << c.name;
    }
}

TEST_F(MachineValues, ValueLargerThanTheBufferTellsItsSize) {
    // The stored value is 8 bytes with its terminator. A buffer of exactly 8 is enough; with 7 the
    // read fails, and size then tells the 8 bytes needed.
    EXPECT_EQ(key.Read("DeviceID", type, buffer, 8, size), os::MachineValueRead::Done);
    EXPECT_EQ(key.Read("DeviceID", type, buffer, 7, size), os::MachineValueRead::TooLarge);
    EXPECT_EQ(size, 8u);
}

TEST_F(MachineValues, MissingValuesAndKeys) {
    EXPECT_EQ(key.Read("FirmwareVersion", type, buffer, sizeof buffer, size), os::MachineValueRead::Missing);
    // Reading through a closed key gives the same answer as an absent value, so a caller needs no
    // separate case for it.
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.Read("DeviceID", type, buffer, sizeof buffer, size), os::MachineValueRead::Missing);

    os::MachineKey other;
    // A failed open must leave the object closed.
    EXPECT_FALSE(other.Open(source.KeyPath() + "\\Missing"));
    EXPECT_FALSE(other.IsOpen());
}

}  // namespace
