// The values brimlo-cli's options take: what each check accepts, the form it
// hands on, and the phrase that says what is wrong; and the progress bar's
// text while the bytes move.
#include "option_values.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/progress.h"
#include "progress_view.h"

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

// The bar within programming and verification moves with the bytes, shows
// the rate once a tenth of a second has passed, and never passes 100.
TEST(ProgressBarText, MovesWithTheBytes) {
    DownloadSnapshot download;
    download.programTotal = 2048;
    download.programDone = 1024;
    download.programStartMs = 1000;
    download.verifyTotal = 4096;
    download.verifyDone = 4096;
    download.verifyStartMs = 3000;
    const std::string bar = std::string(30, '#');
    EXPECT_EQ(ProgressView::BarText(kProgressFileChecked, "file checked", download, 5000),
              "[" + bar.substr(0, 15) + std::string(15, ' ') + "]  50% file checked");
    EXPECT_EQ(ProgressView::BarText(kProgressProgramming, "programming", download, 2000),
              "[" + bar.substr(0, 25) + std::string(5, ' ') + "]  85% programming 1.0 of 2.0 KiB, 1.0 KiB/s");
    EXPECT_EQ(ProgressView::BarText(kProgressProgramming, "programming", download, 1050),
              "[" + bar.substr(0, 25) + std::string(5, ' ') + "]  85% programming 1.0 of 2.0 KiB");
    EXPECT_EQ(ProgressView::BarText(kProgressVerifying, "verifying", download, 4000),
              "[" + bar + "] 100% verifying 4.0 of 4.0 KiB, 4.0 KiB/s");
    EXPECT_EQ(ProgressView::BarText(kProgressSucceeded, "done", download, 4000), "[" + bar + "] 100% done");
    // Nothing counted yet: the stage alone.
    EXPECT_EQ(ProgressView::BarText(kProgressProgramming, "programming", DownloadSnapshot{}, 4000),
              "[" + bar.substr(0, 24) + std::string(6, ' ') + "]  80% programming");
}

}  // namespace
