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

}  // namespace
