// The simulator's INI configuration: the documented format, defaults, several
// controllers each from the defaults at a port of its own, and errors that
// name the line.
#include "os/last_error.h"
#include "sim/sim_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(SimConfig, ReadsTheWholeFormat) {
    const char* text =
        "[controller]\n"
        "product_id = 0x0104        ; normal-mode product id\n"
        "manufacturer = TAVIK CO,. LTD\n"
        "product = Touch Panel 21\r\n"
        "version = 0x0123\n"
        "updated_version = 0x0124\n"
        "flavour = pipe\n"
        "[bootloader]\n"
        "family = 2                 ; 1, 2 or 3\n"
        "packet_size = 56\n"
        "region = 1, 0x0000, 0x0004 ; type, start, length\n"
        "region = 1, 0x1400, 0x9C00\n"
        "region = 3, 0xF80000, 0x0018\n"
        "erase_ms = 1500\n"
        "\n"
        "; a comment line\n"
        "[link]\n"
        "model = per_report\n"
        "report_us = 250\n"
        "completion_us = 240\n"
        "reenumerate_ms = 0\n"
        "[faults]\n"
        "unplug_after_reports = 12\n"
        "[controller]\n"
        "location = bench-left\n"
        "serial = TP21-0042\n";
    sim::SimConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfig(text, config, error)) << error;
    EXPECT_EQ(config.productId, 0x0104);
    EXPECT_EQ(config.manufacturer, "TAVIK CO,. LTD");
    EXPECT_EQ(config.product, "Touch Panel 21");
    EXPECT_EQ(config.version, 0x0123);
    EXPECT_EQ(config.updatedVersion, 0x0124);
    EXPECT_TRUE(config.vendorPipe);
    EXPECT_EQ(config.family, 2);
    EXPECT_EQ(config.packetSize, 56);
    const std::vector<sim::SimRegion> regions = {{1, 0x0000, 0x0004}, {1, 0x1400, 0x9C00}, {3, 0xF80000, 0x0018}};
    EXPECT_EQ(config.regions, regions);
    EXPECT_EQ(config.eraseMs, 1500u);
    EXPECT_EQ(config.linkModel, sim::SimLinkModel::PerReport);
    EXPECT_EQ(config.reportUs, 250u);
    EXPECT_EQ(config.completionUs, 240u);
    EXPECT_EQ(config.reenumerateMs, 0u);
    EXPECT_EQ(config.unplugAfterReports, 12u);
    EXPECT_EQ(config.location, "bench-left");
    EXPECT_EQ(config.serialNumber, "TP21-0042");
}

TEST(SimConfig, KeysNotGivenKeepTheirValuesAndRegionsReplaceTheDefaults) {
    sim::SimConfig config;
    config.product = "kept";
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfig("[bootloader]\nregion = 2, 0x100, 0x200\n", config, error)) << error;
    EXPECT_EQ(config.product, "kept");
    EXPECT_EQ(config.productId, 0x0103);
    EXPECT_EQ(config.linkModel, sim::SimLinkModel::Frames) << "frames unless the file says otherwise";
    EXPECT_EQ(config.completionUs, 55u) << "a write ends with its transaction unless the file says otherwise";
    ASSERT_EQ(config.regions.size(), 1u);
    EXPECT_EQ(config.regions[0], (sim::SimRegion{2, 0x100, 0x200}));
    // Values a tool must refuse can be simulated: packet size 0, family 9.
    ASSERT_TRUE(sim::ParseSimConfig("[bootloader]\npacket_size = 0\nfamily = 9\n", config, error)) << error;
    EXPECT_EQ(config.packetSize, 0);
    EXPECT_EQ(config.family, 9);
}

// The strings are not owned: whatever they point to must outlive the case. Literals do so by
// themselves; text built at run time has to be kept by the test.
struct BadCase {
    // Becomes part of a test name in the parameterised suite, so there it must be unique and made
    // of letters, digits or underscores.
    const char* name;
    const char* text;
    // Compared as a whole, line number and quotes included, so rewording a message in the parser
    // means changing it here.
    const char* error;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Needs no members: it exists to hand each BadCase to the test below through GetParam.
class BadSimConfig : public testing::TestWithParam<BadCase> {};

TEST_P(BadSimConfig, NamesTheLineAndChangesNothing) {
    sim::SimConfig config;
    config.product = "untouched";
    std::string error;
    EXPECT_FALSE(sim::ParseSimConfig(GetParam().text, config, error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(config.product, "untouched");
    // Three is the number of default regions. SevenRegions has six acceptable lines before the one
    // that fails, and none of them may show up here.
    EXPECT_EQ(config.regions.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadSimConfig,
    testing::Values(
        BadCase{"UnknownSection", "[controller]\nproduct = x\n[wires]\n", "line 3: unknown section [wires]"},
        BadCase{"UnknownKey", "[link]\nreport_ms = 5\n", "line 2: unknown key \"report_ms\" in [link]"},
        BadCase{"KeyInWrongSection", "[faults]\nversion = 1\n", "line 2: unknown key \"version\" in [faults]"},
        BadCase{"KeyTwice", "[controller]\nproduct = a\nproduct = b\n", "line 3: product given twice in [controller]"},
        BadCase{"KeyBeforeSection", "product = a\n", "line 1: \"key = value\" before the first section"},
        BadCase{"NoEquals", "[controller]\nproduct\n", "line 2: expected \"key = value\""},
        BadCase{"OpenSectionName", "[controller\n", "line 1: a section name needs its closing ']'"},
        BadCase{"ProductIdZero", "[controller]\nproduct_id = 0\n",
                "line 2: product_id needs a number from 1 to 65535, not \"0\""},
        BadCase{"ProductIdTooLarge", "[controller]\nproduct_id = 0x10000\n",
                "line 2: product_id needs a number from 1 to 65535, not \"0x10000\""},
        BadCase{"ProductIdOfDownloadMode", "[controller]\nproduct_id = 16\n",
                "line 2: product_id 16 is the download-mode product id"},
        BadCase{"UnknownFlavour", "[controller]\nflavour = usb\n",
                "line 2: flavour needs \"hid\" or \"pipe\", not \"usb\""},
        BadCase{"UnknownLinkModel", "[link]\nmodel = bulk\n",
                "line 2: model needs \"frames\" or \"per_report\", not \"bulk\""},
        BadCase{"EraseLongerThanTenMinutes", "[bootloader]\nerase_ms = 600001\n",
                "line 2: erase_ms needs a number from 0 to 600000, not \"600001\""},
        BadCase{"NotANumber", "[bootloader]\nfamily = two\n", "line 2: family needs a number from 0 to 255, not \"two\""},
        BadCase{"ByteOutOfRange", "[bootloader]\npacket_size = 256\n",
                "line 2: packet_size needs a number from 0 to 255, not \"256\""},
        BadCase{"RegionMissingField", "[bootloader]\nregion = 1, 0x10\n",
                "line 2: region needs \"type, start, length\" (type 0 to 254), not \"1, 0x10\""},
        BadCase{"RegionTypeEndsList", "[bootloader]\nregion = 255, 0, 1\n",
                "line 2: region needs \"type, start, length\" (type 0 to 254), not \"255, 0, 1\""},
        BadCase{"LocationWithABlank", "[controller]\nlocation = left port\n",
                "line 2: location needs 1 to 64 printable characters without blanks, not \"left port\""},
        BadCase{"LocationTooLong", "[controller]\nlocation = PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP\n",
                "line 2: location needs 1 to 64 printable characters without blanks, not "
                "\"PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP\""},
        BadCase{"EmptySerial", "[controller]\nserial =\n",
                "line 2: serial needs 1 to 126 printable characters without blanks, not \"\""},
        BadCase{"SecondControllerWhereOneIsRead", "[controller]\nproduct = a\n[faults 2]\n",
                "line 3: [faults 2] describes a second controller, where one is expected"},
        BadCase{"SevenRegions",
                "[bootloader]\nregion = 1,0,1\nregion = 1,1,1\nregion = 1,2,1\nregion = 1,3,1\nregion = 1,4,1\n"
                "region = 1,5,1\nregion = 1,6,1\n",
                "line 8: more than 6 regions"}),
    [](const testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

TEST(SimConfigs, EachControllerStartsFromTheDefaultsAtAPortOfItsOwn) {
    // A section without a number belongs to controller 1, so the opening [bootloader] and the
    // later [controller 1] describe the same one. The text returns to it after controller 3 has
    // begun, which shows that the sections of one controller need not stand together.
    const char* text =
        "[bootloader]\n"
        "region = 2, 0x100, 0x200\n"
        "[controller 2]\n"
        "product_id = 0x0104\n"
        "serial = PANEL-2\n"
        "[faults 2]\n"
        "unplug_after_reports = 40\n"
        "[link 3]\n"
        "report_us = 125\n"
        "[controller 1]\n"
        "product = back to the first\n"
        "[pipe 3]\n"
        "device_id = TP-3\n";
    std::vector<sim::SimConfig> configs;
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfigs(text, configs, error)) << error;
    // The vector came in empty and grew to the highest controller number in the text.
    ASSERT_EQ(configs.size(), 3u);
    const sim::SimConfig defaults;
    EXPECT_EQ(configs[0].regions, (std::vector<sim::SimRegion>{{2, 0x100, 0x200}}));
    EXPECT_EQ(configs[0].product, "back to the first");
    // Going back to controller 1 changes just the key given there; the product id set for
    // controller 2 in between does not reach it.
    EXPECT_EQ(configs[0].productId, defaults.productId);
    EXPECT_EQ(configs[0].unplugAfterReports, 0u) << "controller 2's fault stays its own";
    EXPECT_EQ(configs[1].productId, 0x0104);
    EXPECT_EQ(configs[1].serialNumber, "PANEL-2");
    EXPECT_EQ(configs[1].unplugAfterReports, 40u);
    // A new controller is built from the defaults and not copied from the one before: the first
    // has one region by now, this one has the default list.
    EXPECT_EQ(configs[1].regions, defaults.regions) << "controller 1's regions are not taken over";
    EXPECT_EQ(configs[1].product, defaults.product);
    EXPECT_EQ(configs[2].reportUs, 125u);
    // An optional value, so a device id that was not given can be told from one that was.
    EXPECT_EQ(configs[2].pipeDeviceId, std::optional<std::string>("TP-3"));
    for (const sim::SimConfig& config : configs) EXPECT_EQ(config.location, "") << "the bus gives sim-N";
    EXPECT_EQ(configs[0].serialNumber, "");

    // Controllers the text does not describe are kept as given.
    std::vector<sim::SimConfig> given(2);
    given[1].product = "kept";
    ASSERT_TRUE(sim::ParseSimConfigs("[controller]\nversion = 7\n", given, error)) << error;
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].version, 7);
    EXPECT_EQ(given[1].product, "kept");
}

TEST(SimConfigs, RefusalsNameTheLineAndChangeNothing) {
    const std::string many = [] {
        std::string text;
        for (int n = 1; n <= 65; ++n) text += "[controller " + std::to_string(n) + "]\n";
        return text;
    }();
    const BadCase cases[] = {
        {"SectionBeforeItsPredecessor", "[controller]\n[link 3]\nreport_us = 1\n",
         "line 2: [link 3] before any section of controller 2"},
        {"ControllerZero", "[controller 0]\n", "line 1: unknown section [controller 0]"},
        {"NoNumber", "[controller two]\n", "line 1: unknown section [controller two]"},
        {"UnknownKindWithNumber", "[wires 2]\n", "line 1: unknown section [wires 2]"},
        {"KeyTwiceInSecond", "[controller 2]\nproduct = a\nproduct = b\n",
         "line 3: product given twice in [controller 2]"},
        {"KeyTwiceAcrossOneAndOne", "[controller]\nversion = 1\n[controller 1]\nversion = 2\n",
         "line 4: version given twice in [controller]"},
        {"UnknownKeyInSecond", "[faults 2]\nversion = 1\n", "line 2: unknown key \"version\" in [faults 2]"},
        {"TwoAtOneLocation", "[controller]\nlocation = bench\n[controller 2]\nlocation = bench\n",
         "line 4: controllers 1 and 2 are both at location bench"},
        {"GivenLocationOfAnothersDefault", "[controller]\nlocation = sim-2\n[controller 2]\n",
         "line 2: controllers 1 and 2 are both at location sim-2"},
        {"MoreThanSixtyFour", many.c_str(), "line 65: more than 64 controllers"},
    };
    for (const BadCase& c : cases) {
        // Starts with one controller so that both kinds of change show: an altered first entry,
        // and an added second one in cases whose text had already begun controller 2.
        std::vector<sim::SimConfig> configs(1);
        configs[0].product = "untouched";
        std::string error;
        EXPECT_FALSE(sim::ParseSimConfigs(c.text, configs, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // ASSERT and not EXPECT, because the next line reads configs[0] and must not run on an
        // empty vector.
        ASSERT_EQ(configs.size(), 1u) << c.name;
        EXPECT_EQ(configs[0].product, "untouched") << c.name;
    }
}

TEST(SimConfig, LoadNamesTheFile) {
    sim::SimConfig config;
    std::string error;
    EXPECT_FALSE(sim::LoadSimConfig("no-such-sim-config.ini", config, error));
    EXPECT_EQ(error, "no-such-sim-config.ini: cannot open the file: " + os::DescribeLastPlatformError());

    const std::string path = testing::TempDir() + "brimlo-sim-config-test.ini";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("[link]\nreenumerate_ms = 70000\n", file);
    std::fclose(file);
    EXPECT_FALSE(sim::LoadSimConfig(path, config, error));
    EXPECT_EQ(error, path + ": line 2: reenumerate_ms needs a number from 0 to 60000, not \"70000\"");

    std::vector<sim::SimConfig> configs;
    EXPECT_FALSE(sim::LoadSimConfigs(path, configs, error));
    EXPECT_EQ(error, path + ": line 2: reenumerate_ms needs a number from 0 to 60000, not \"70000\"");
    file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("[controller 2]\nserial = S2\n", file);
    std::fclose(file);
    ASSERT_TRUE(sim::LoadSimConfigs(path, configs, error)) << error;
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[1].serialNumber, "S2");
    EXPECT_FALSE(sim::LoadSimConfigs("no-such-sim-config.ini", configs, error));
    EXPECT_EQ(error, "no-such-sim-config.ini: cannot open the file: " + os::DescribeLastPlatformError());
    std::remove(path.c_str());
}

}  // namespace
