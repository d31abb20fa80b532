// The "[section]" and "key = value" line reader shared by the simulator's
// configuration, the Linux machine values and the Linux FTP settings: how
// each kind of line is framed under each syntax, line numbers, and the stop.
#include "os/key_value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One framed line as text: "N S name", "N E name|value" or "N M text".
std::vector<std::string> Framed(std::string_view text, const KeyValueSyntax& syntax) {
    std::vector<std::string> lines;
    // The lambda copies the name, value or text of a framed line into a string of its own, so the
    // result can be compared after the reader has returned.
    ForEachKeyValueLine(text, syntax, [&](const KeyValueLine& line) {
        const std::string number = std::to_string(line.number);
        switch (line.kind) {
            case KeyValueLine::Kind::Section: lines.push_back(number + " S " + std::string(line.name)); break;
            case KeyValueLine::Kind::Entry:
                lines.push_back(number + " E " + std::string(line.name) + "|" + std::string(line.value));
                break;
            case KeyValueLine::Kind::Malformed: lines.push_back(number + " M " + std::string(line.text)); break;
        }
        // Returning true keeps the reader going. False would end it at this line, as
        // KeyValueTextStop shows.
        return true;
    });
    return lines;
}

struct FrameCase {
    const char* name;
    const char* text;
    KeyValueSyntax syntax;
    std::vector<std::string> lines;
};

class KeyValueText : public testing::TestWithParam<FrameCase> {};

TEST_P(KeyValueText, FramesEachLine) { EXPECT_EQ(Framed(GetParam().text, GetParam().syntax), GetParam().lines); }

// With the defaults, blanks around names and values go, and lines starting with ; or # are
// skipped.
const KeyValueSyntax kTrimmed{};
// Here ; cuts a line wherever it stands, while # counts just at the start: "name = a#b" keeps its
// value whole.
const KeyValueSyntax kConfig{true, "#", ';'};
// Blanks and semicolons stay part of the name and value, so " user=x" gives the name " user" with
// its leading blank.
const KeyValueSyntax kExact{false, "#", 0};

// Skipped lines still count: after a comment, a blank line and another comment, the entry is
// number 4. A lone "=" is an entry with empty name and value, whereas text without "=" is
// malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueText,
    testing::Values(
        FrameCase{"SectionsAndEntries", "[link]\nreport_us = 0\n[ link 2 ]\nmodel=frames", kTrimmed,
                  {"1 S link", "2 E report_us|0", "3 S link 2", "4 E model|frames"}},
        FrameCase{"CrLfBlankAndCommentLinesAreNumberedAndSkipped", "; note\r\n\r\n  # more\r\nkey = v\r\n", kTrimmed,
                  {"4 E key|v"}},
        FrameCase{"FirstEqualsSplits", "a = b = c", kTrimmed, {"1 E a|b = c"}},
        FrameCase{"Malformed", "[open\njust text\n=\n", kTrimmed, {"1 M [open", "2 M just text", "3 E |"}},
        FrameCase{"InlineCommentCutsTheLine", "region = 1, 0x0 ; the vector\n; whole\nname = a#b", kConfig,
                  {"1 E region|1, 0x0", "3 E name|a#b"}},
        FrameCase{"ExactKeepsBlanksAndSemicolons", "password= a;b \n#c\n user=x", kExact,
                  {"1 E password| a;b ", "3 E  user|x"}},
        FrameCase{"NoLineEndAtTheEnd", "k=v", kExact, {"1 E k|v"}},
        FrameCase{"Empty", "", kTrimmed, {}}),
    [](const testing::TestParamInfo<FrameCase>& param) { return std::string(param.param.name); });

TEST(KeyValueTextStop, EndsAtTheFirstLineRefused) {
    unsigned taken = 0;
    // The counter goes up before the answer, so the refused line "b" is counted too: a and b make
    // 2, and c is never handed over.
    const bool completed = ForEachKeyValueLine("a=1\nb=2\nc=3", KeyValueSyntax{}, [&](const KeyValueLine& line) {
        ++taken;
        return line.name != "b";
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(taken, 2u);
}

}  // namespace
