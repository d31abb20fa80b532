// The values brimlo-cli's options take: what each check accepts, the form it
// hands on, and the phrase that says what is wrong; and the progress bar's
// text while the bytes move.
#include "option_values.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/progress.h"
#include "progress_view.h"
#include "text_table.h"
#include "work_bar.h"

namespace {

struct ValueCase {
    const char* text;
    std::string wrong;   // empty: accepted
    std::string handed;  // the text the option's variable is read from, when accepted
};

void ExpectCases(const CLI::Validator& validator, std::initializer_list<ValueCase> cases) {
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(validator(text), c.wrong);
        if (c.wrong.empty()) {
            EXPECT_EQ(text, c.handed);
        }
    }
}

TEST(OptionValues, NumberBetween) {
    ExpectCases(NumberBetween(1, 65535), {
                                             {"21", "", "21"},
                                             {"0x10", "", "16"},
                                             {"010", "", "10"},  // decimal, never octal
                                             {"65535", "", "65535"},
                                             {"0", "0 is not between 1 and 65535", ""},
                                             {"70000", "70000 is not between 1 and 65535", ""},
                                             {"zz", "zz is not a number", ""},
                                             {"", " is not a number", ""},
                                             // A number below or beyond every range names this one.
                                             {"-1", "-1 is not between 1 and 65535", ""},
                                             {"-0x10", "-0x10 is not between 1 and 65535", ""},
                                             {"99999999999999999999999", "99999999999999999999999 is not between 1 and 65535", ""},
                                             {"-", "- is not a number", ""},
                                             {"--1", "--1 is not a number", ""},
                                             {"-zz", "-zz is not a number", ""},
                                         });
}

TEST(OptionValues, RequestByte) {
    ExpectCases(RequestByte(), {
                                   {"0", "", "0"},
                                   {"-128", "", "-128"},
                                   {"127", "", "127"},
                                   {"128", "", "-128"},
                                   {"0xFF", "", "-1"},
                                   {"-129", "-129 is not between -128 and 255", ""},
                                   {"256", "256 is not between -128 and 255", ""},
                                   {"-", "- is not a number", ""},
                               });
}

TEST(OptionValues, NamingTextRefusesEmptyAndBlank) {
    ExpectCases(NamingText("a location"), {
                                              {"sim-1", "", "sim-1"},
                                              {" sim-1", "", " sim-1"},  // a selector is matched as given
                                              {"", "needs a location", ""},
                                              {" ", "needs a location", ""},
                                              {"\t \n", "needs a location", ""},
                                          });
}

TEST(OptionValues, RegionText) {
    ExpectCases(RegionText(), {
                                  {"1,0x1400,0x9C00", "", "1,0x1400,0x9C00"},
                                  {"254,0,0xFFFFFFFF", "", "254,0,0xFFFFFFFF"},
                                  {"1,0", "1,0 is not TYPE,START,LENGTH", ""},
                                  {"1,0,4,5", "1,0,4,5 is not TYPE,START,LENGTH", ""},
                                  {"1,zz,4", "1,zz,4: START zz is not a number", ""},
                                  {"255,0,4", "255,0,4: TYPE 255 is not between 0 and 254", ""},
                                  {"1,0,0x100000000", "1,0,0x100000000: LENGTH 0x100000000 is not between 0 and 4294967295", ""},
                              });
    RegionEntry region;
    ASSERT_TRUE(ParseRegionText("3,0xF80000,0x18", region));
    EXPECT_EQ(region.type, 3);
    EXPECT_EQ(region.start, 0xF80000u);
    EXPECT_EQ(region.length, 0x18u);
    EXPECT_FALSE(ParseRegionText("3,0xF80000", region));
}

// The plain lines of a file or a pipe keep each stage's own value.
TEST(ProgressBarText, PlainStageLines) {
    const std::string bar = std::string(30, '#');
    EXPECT_EQ(ProgressView::StageLine(kProgressFileChecked, "file checked"),
              "[" + bar.substr(0, 15) + std::string(15, ' ') + "]  50% file checked");
    EXPECT_EQ(ProgressView::StageLine(kProgressProgramming, "programming"),
              "[" + bar.substr(0, 24) + std::string(6, ' ') + "]  80% programming");
    EXPECT_EQ(ProgressView::StageLine(kProgressSucceeded, "done"), "[" + bar + "] 100% done");
}

// The bar drawn in place follows the work, never goes back, and shows 100
// only when the flow says the update succeeded.
TEST(ProgressBarText, InPlaceFollowsTheWork) {
    DownloadSnapshot download;
    download.began = true;
    download.work.readBackBytes = 3072;
    download.work.packetBytes = 56;
    download.work.eraseTotal = 4096;
    download.work.eraseDone = 4096;
    download.work.eraseStartMs = 1000;
    download.work.eraseEndMs = 1001;
    download.work.programTotal = 1024;
    download.work.programDone = 1024;
    download.work.verifyTotal = 3072;
    download.work.verifyDone = 1024;
    download.work.verifyStartMs = 2000;
    int32_t highWater = 0;
    const std::string bar = std::string(30, '#');
    // Before the bootloader the work has not begun.
    EXPECT_EQ(ProgressView::InPlaceText(kProgressDownloadMode, "entering download mode", download, 3000, 0, highWater),
              "[" + std::string(30, ' ') + "]   0% entering download mode");
    EXPECT_EQ(ProgressView::InPlaceText(kProgressVerifying, "verifying", download, 3000, 0, highWater),
              "[" + bar.substr(0, 15) + std::string(15, ' ') +
                  "]  50% verifying 1.0 of 3.0 KiB, 1.0 KiB/s, 2 s left");
    EXPECT_EQ(highWater, 50);
    // Counters that look further behind (a slower rate) leave the bar where
    // it was.
    download.work.verifyDone = 512;
    EXPECT_EQ(ProgressView::InPlaceText(kProgressVerifying, "verifying", download, 3000, 0, highWater).substr(0, 38),
              "[" + bar.substr(0, 15) + std::string(15, ' ') + "]  50% ");
    // Every byte read back, and the flow not yet at its end: 99.
    download.work.verifyDone = 3072;
    EXPECT_EQ(ProgressView::InPlaceText(kProgressVerifying, "verifying", download, 3000, 0, highWater).substr(0, 38),
              "[" + bar.substr(0, 29) + " ]  99% ");
    EXPECT_EQ(ProgressView::InPlaceText(kProgressSucceeded, "done", download, 3000, 0, highWater),
              "[" + bar + "] 100% done");
}

// A line drawn in place never wraps: it gives up the rate, the bytes, bar
// width and the time left, in that order, and last its end.
TEST(ProgressBarText, CutToTheTerminalsWidth) {
    BarParts parts;
    parts.prefix = "sim-1  ";
    parts.percent = 40;
    parts.label = "programming";
    parts.bytes = "3.2 of 8.1 KiB";
    parts.rate = "20.7 KiB/s";
    parts.left = "4 s left";
    const struct {
        size_t columns;
        const char* line;
    } cases[] = {
        {0, "sim-1  [########            ]  40% programming 3.2 of 8.1 KiB, 20.7 KiB/s, 4 s left"},
        {200, "sim-1  [########            ]  40% programming 3.2 of 8.1 KiB, 20.7 KiB/s, 4 s left"},
        {79, "sim-1  [########            ]  40% programming 3.2 of 8.1 KiB, 4 s left"},
        {59, "sim-1  [########            ]  40% programming, 4 s left"},
        {50, "sim-1  [#####         ]  40% programming, 4 s left"},
        {40, "sim-1  [#####         ]  40% programming"},
        {30, "sim-1  [##    ]  40% programmi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string line = BarLine(parts, 20, c.columns);
        EXPECT_EQ(line, c.line);
        if (c.columns != 0) {
            EXPECT_LE(line.size(), c.columns);
        }
    }
}

// After a terminal got narrower, a line it rewrapped starts this many rows
// above the cursor's.
TEST(ProgressBarText, RowsAboveAfterResize) {
    const struct {
        size_t length, oldColumns, columns, above;
    } cases[] = {
        {80, 120, 60, 1}, {119, 120, 40, 2}, {60, 120, 60, 0}, {61, 120, 60, 1},
        {100, 120, 120, 0},  // not narrower
        {100, 120, 200, 0},  // wider: nothing was broken
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowsAboveAfterResize(c.length, c.oldColumns, c.columns), c.above) << c.length << " " << c.columns;
}

// Help and tables keep to a width: lines break at blanks, never inside a
// word, and an option's description goes on under itself.
TEST(TextWidth, LinesAndCellsWrapAtBlanks) {
    EXPECT_EQ(WrapWords("one two three", 7), (std::vector<std::string>{"one two", "three"}));
    EXPECT_EQ(WrapWords("a unbreakable", 5), (std::vector<std::string>{"a", "unbreakable"}));
    EXPECT_EQ(WrapWords("/dev/bus/usb", 6), (std::vector<std::string>{"/dev/", "bus/", "usb"}));
    EXPECT_EQ(WrapLines("  --wait SECONDS   Wait this long for the controller\nshort\n", 40),
              "  --wait SECONDS   Wait this long for\n                   the controller\nshort\n");
    EXPECT_EQ(WrapLines("usage: brimlo-cli read [--device SELECTOR] OUT.hex", 32),
              "usage: brimlo-cli read [--device\n    SELECTOR] OUT.hex");
    const std::vector<TableRow> rows = {{"location", "outcome"}, {"sim-1", "differs: region 2 (0x1400) from 0x1490"}};
    EXPECT_EQ(AlignedTable(rows), "location  outcome\nsim-1     differs: region 2 (0x1400) from 0x1490\n");
    EXPECT_EQ(AlignedTable(rows, 30),
              "location  outcome\nsim-1     differs: region 2\n          (0x1400) from 0x1490\n");
}

}  // namespace
