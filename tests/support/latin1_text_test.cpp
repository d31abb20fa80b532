// Latin-1 texts to UTF-8 and back: every byte comes back, and what no
// Latin-1 text turns into is refused.
#include "support/latin1_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Latin1Text, EveryByteComesBack) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    const std::string utf8 = Latin1ToUtf8(all);
    EXPECT_EQ(utf8.size(), 128u + 2u * 128u);
    std::string back = "left over";
    ASSERT_TRUE(Utf8ToLatin1(utf8, back));
    EXPECT_EQ(back, all);
}

TEST(Latin1Text, RefusesWhatNoLatin1TextBecomes) {
    const struct {
        const char* name;
        std::string utf8;
    } cases[] = {
        {"above_U+00FF", "caf\xC4\x80"s},          // U+0100
        {"three_byte_character", "\xE2\x86\x92"s},  // U+2192
        {"overlong_form_of_A", "\xC1\x81"s},
        {"lead_without_trail", "ab\xC3"s},
        {"trail_without_lead", "\x80"s},
        {"lead_before_ascii", "\xC3" "A"s},
    };
    for (const auto& c : cases) {
        std::string text = "left over";
        EXPECT_FALSE(Utf8ToLatin1(c.utf8, text)) << c.name;
        EXPECT_EQ(text, "") << c.name;
    }
}

// File names are the program's own UTF-8: kept as they are, never encoded a
// second time; bytes that are no UTF-8 are taken as Latin-1 so the JSON
// stays valid.
TEST(PathToUtf8, KeepsUtf8AndTakesOtherBytesAsLatin1) {
    const struct {
        const char* name;
        std::string path;
        std::string utf8;
    } cases[] = {
        {"ascii", "C:\\fw\\demo.tfw", "C:\\fw\\demo.tfw"},
        {"two_byte_characters", "/home/Jos\xC3\xA9/pr\xC3\xBC" "fung_\xC3\xB1.tfw"s,
         "/home/Jos\xC3\xA9/pr\xC3\xBC" "fung_\xC3\xB1.tfw"s},
        {"three_byte_characters", "\xE6\x97\xA5\xE6\x9C\xAC/demo.tfw"s, "\xE6\x97\xA5\xE6\x9C\xAC/demo.tfw"s},
        {"four_byte_character", "\xF0\x9F\x98\x80.tfw"s, "\xF0\x9F\x98\x80.tfw"s},
        {"latin1_byte", "caf\xE9.tfw"s, "caf\xC3\xA9.tfw"s},
        {"overlong_slash", "a\xC0\xAF"s, "a\xC3\x80\xC2\xAF"s},
        {"surrogate", "\xED\xA0\x80"s, "\xC3\xAD\xC2\xA0\xC2\x80"s},
        {"cut_off_character", "\xE6\x97"s, "\xC3\xA6\xC2\x97"s},
        {"above_U+10FFFF", "\xF4\x90\x80\x80"s, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathToUtf8(c.path), c.utf8) << c.name;
        EXPECT_TRUE(IsUtf8(PathToUtf8(c.path))) << c.name;
    }
}

}  // namespace
