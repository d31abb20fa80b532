// brimlo-cli's forms of a state block that another process wrote: texts
// stop at their field's end without a NUL, no control byte reaches the
// terminal, JSON stays valid UTF-8 whatever the bytes, and flags are named
// bit by bit, unknown bits too.
#include "state_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

SharedDeviceState DefaultState() {
    SharedDeviceState state;
    WriteDefaultState(state);
    return state;
}

TEST(StateFormat, TextWithoutNulStopsAtItsField) {
    SharedDeviceState state = DefaultState();
    std::memset(state.manufacturer, 'M', sizeof state.manufacturer);  // runs into `product`
    std::strcpy(state.product, "P");
    EXPECT_EQ(FieldText(state.manufacturer, sizeof state.manufacturer), std::string(80, 'M'));
    EXPECT_NE(StateText(state).find("manufacturer: \"" + std::string(80, 'M') + "\"\n"), std::string::npos);
    EXPECT_EQ(StateJson(state)["manufacturer"], std::string(80, 'M'));
}

struct QuotingCase {
    const char* name;
    std::string bytes;
    std::string quoted;  // text output
    std::string utf8;    // JSON text
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.name; }

class StateTextQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(StateTextQuoting, ShowsEveryByteSafely) {
    const QuotingCase& c = GetParam();
    EXPECT_EQ(QuotedText(c.bytes), c.quoted);
    EXPECT_EQ(Latin1ToUtf8(c.bytes), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateTextQuoting,
    ::testing::Values(QuotingCase{"plain", "Panel 7", "\"Panel 7\"", "Panel 7"},
                      QuotingCase{"device_path", "\\\\?\\hid#vid_2a5c", "\"\\\\?\\hid#vid_2a5c\"",
                                  "\\\\?\\hid#vid_2a5c"},
                      QuotingCase{"terminal_escape", "\x1b[2J", "\"\\x1B[2J\"", "\x1b[2J"},
                      QuotingCase{"quote", "a\"b", "\"a\\x22b\"", "a\"b"},
                      QuotingCase{"latin1_and_c1", "\xE9\x9B", "\"\\xE9\\x9B\"", "\xC3\xA9\xC2\x9B"},
                      QuotingCase{"delete", "\x7F", "\"\\x7F\"", "\x7F"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StateFormat, JsonOfHostileTextsIsOneValidLine) {
    SharedDeviceState state = DefaultState();
    std::memcpy(state.product, "\xFF\xFE\n\"\\\x01", 7);
    const std::string line = JsonLine(StateJson(state));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const nlohmann::json back = nlohmann::json::parse(line);
    EXPECT_EQ(back["product"], "\xC3\xBF\xC3\xBE\n\"\\\x01");
    EXPECT_EQ(back["schema"], kJsonSchema);
}

// Every printed object says which schema it follows, once, and only at its
// top: a nested object (watch's state) is part of the one that holds it.
TEST(StateFormat, JsonLineCarriesTheSchemaAtTheTopOnly) {
    const nlohmann::json event = {{"event", "stateChanged"}, {"state", {{"product", "P"}}}};
    const nlohmann::json back = nlohmann::json::parse(JsonLine(event));
    EXPECT_EQ(back["schema"], kJsonSchema);
    EXPECT_FALSE(back["state"].contains("schema"));
    EXPECT_EQ(nlohmann::json::parse(JsonLine({{"schema", 7}}))["schema"], 7);
    EXPECT_EQ(JsonLine(nlohmann::json::array({1, 2})), "[1,2]");
}

struct FlagCase {
    const char* name;
    uint32_t settings;
    uint32_t deviceFlags;
    const char* settingsNames;
    const char* deviceFlagNames;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class StateFlagNames : public ::testing::TestWithParam<FlagCase> {};

TEST_P(StateFlagNames, NameEachSetBit) {
    const FlagCase& c = GetParam();
    EXPECT_EQ(SettingsNames(c.settings), c.settingsNames);
    EXPECT_EQ(DeviceFlagNames(c.deviceFlags), c.deviceFlagNames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFlagNames,
    ::testing::Values(FlagCase{"none", 0, 0, "", ""},
                      FlagCase{"low_and_high", 0x1001, 0x5, "masterSwitch requestDefaults", "hidCurrent kindMisfits"},
                      FlagCase{"every_known", 0x1FFF, 0x7,
                               "masterSwitch forceSuits notKindFive suitsOrForced modeAllowed sendOsOnArrival "
                               "matricesOnArrival modeOnArrival feature1Held feature2Held requestMatrices "
                               "requestMode requestDefaults",
                               "hidCurrent kindSuits kindMisfits"},
                      FlagCase{"unknown_bits", 0x80002000, 0x8, "bit13 bit31", "bit3"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StateFormat, DeviceKindFollowsProductId) {
    EXPECT_STREQ(DeviceKind(0), "none");
    EXPECT_STREQ(DeviceKind(1), "pipe");
    EXPECT_STREQ(DeviceKind(16), "download");
    EXPECT_STREQ(DeviceKind(0x205), "hid");
    EXPECT_STREQ(DeviceKind(-5), "hid");
}

}  // namespace
