// Reading decimal and hexadecimal numbers, with their limits.
#include "support/number_text.h"

#include <gtest/gtest.h>

namespace {

// Runs ParseUnsignedNumber over texts at and just past its limits: the whole text must be a number
// no greater than the maximum. 0x10000000000000000 is one more than 64 bits hold and must be
// refused, not wrapped to 0.
TEST(ParseUnsignedNumber, ReadsOrRefusesWholeText) {
    struct Case {
        const char* text;
        uint64_t maximum;
        bool accepted;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", 10, true, 0},
        {"1234", UINT32_MAX, true, 1234},
        {"0x1400", UINT32_MAX, true, 0x1400},
        {"0XfF", 255, true, 255},
        {"4294967295", UINT32_MAX, true, UINT32_MAX},
        {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, true, UINT64_MAX},
        {"4294967296", UINT32_MAX, false, 0},
        {"0x10000000000000000", UINT64_MAX, false, 0},
        {"256", 255, false, 0},
        {"7", 5, false, 0},
        {"", 10, false, 0},
        {"0x", 10, false, 0},
        {"12a", 1000, false, 0},
        {"ff", 1000, false, 0},
        {" 1", 10, false, 0},
        {"-1", 10, false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must leave the caller's variable alone, so 99 has to remain; the table's
        // value is then unused.
        uint64_t value = 99;
        EXPECT_EQ(ParseUnsignedNumber(c.text, c.maximum, value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.accepted ? c.value : 99) << '"' << c.text << '"';
    }
}

}  // namespace
