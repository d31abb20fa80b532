// The controller's model and version from its shared-state texts, and the
// choice of the newest matching firmware file on the server.
#include "internet/firmware_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks how a controller's product and version texts become a model and a version number, and how
// these select a firmware file by its name. GetDeviceModelAndVersion fills two fixed buffers,
// which FindNewerFirmware then compares with the underscore-separated fields of the listed names.
// FindNewerFirmware accepts only newer files, while FirmwareNameSuits judges a single name and
// also accepts older ones. FileList builds the server listing for the choice tests.
constexpr uint32_t kHidCommandInterface = 1;

// The result is 1 when a model was found, even if the version has no digits. It is -1 when the
// last word gives no usable model, and 0 when the product text has no blank or the HID command
// flag is set. Cutting "(rev B)" from "Tavik Touch 32 (rev B)" leaves a trailing blank, so the
// last word is empty and the result is -1.
TEST(GetDeviceModelAndVersion, ReadsModelAndVersion) {
    struct Case {
        const char* what;
        uint32_t flags;
        std::string product;
        std::string version;
        int result;
        // Null stands for the longest model that fits, a 1 followed by 48 twos, which the loop
        // builds.
        const char* model;
        const char* deviceVersion;
    };
    const Case cases[] = {
        {"last word is the model", 0, "Tavik Touch 42", "V105", 1, "42", "105"},
        {"leading zeros and blanks skipped", 0, "Tavik Touch   042", "1.2.3", 1, "42", "1.2.3"},
        {"remark in parentheses cut first", 0, "Tavik Touch 55(rev B)", "105", 1, "55", "105"},
        {"blank before the remark leaves no model", 0, "Tavik Touch 32 (rev B)", "105", -1, "", ""},
        {"last word not a number", 0, "Tavik Touch Panel", "105", -1, "", ""},
        {"zero model", 0, "Tavik 000", "105", -1, "", ""},
        {"no blank", 0, "Tavik42", "105", 0, "", ""},
        {"HID command interface", kHidCommandInterface, "Tavik Touch 42", "105", 0, "", ""},
        {"version without digits", 0, "Tavik 42", "none", 1, "42", ""},
        {"model longer than its buffer", 0, "Tavik 1" + std::string(49, '2'), "105", -1, "", ""},
        {"model just fits its buffer", 0, "Tavik 1" + std::string(48, '2'), "105", 1, nullptr, "105"},
        {"long product keeps its last word", 0, std::string(100, 'x') + " 42", "105", 1, "42", "105"},
    };
    for (const Case& c : cases) {
        char model[kModelVersionBufferSize];
        char version[kModelVersionBufferSize];
        // Filled with a visible letter so that a buffer the function leaves untouched fails the
        // comparison; refused inputs must still produce empty texts.
        std::memset(model, 'z', sizeof model);
        std::memset(version, 'z', sizeof version);
        EXPECT_EQ(GetDeviceModelAndVersion(c.flags, c.product, c.version, model, version), c.result) << c.what;
        const std::string expectedModel = c.model != nullptr ? c.model : "1" + std::string(48, '2');
        EXPECT_EQ(std::string(model), expectedModel) << c.what;
        EXPECT_EQ(std::string(version), c.deviceVersion) << c.what;
    }
}

TEST(GetDeviceModelAndVersion, StaysInsideFieldsWithoutTerminatingZero) {
    // Shared-state fields filled to their last byte by another process.
    const std::string product = "Tavik 7" + std::string(113, '7');
    // Longer than the output buffer: unlike a model, an overlong version is not refused but cut to
    // its first 49 characters.
    const std::string versionField(60, '9');
    char model[kModelVersionBufferSize];
    char version[kModelVersionBufferSize];
    // The view covers exactly 120 characters, and its last word has 114 digits, too many for the
    // model buffer.
    EXPECT_EQ(GetDeviceModelAndVersion(0, std::string_view(product.data(), 120), versionField, model, version), -1);
    EXPECT_EQ(GetDeviceModelAndVersion(0, "Tavik 7", versionField, model, version), 1);
    EXPECT_EQ(std::string(version), std::string(49, '9'));
}

class FileList {
public:
    explicit FileList(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            // Zeroed first, because the copy below brings no terminating zero. A name must
            // therefore be shorter than the field.
            SFtpFileList entry{};
            std::memcpy(entry.name, name.data(), name.size());
            // Each entry gets its own size, 100 plus its index, so the reported size shows which
            // entry was chosen.
            entry.size = static_cast<uint32_t>(100 + list.count);
            // Room must be reserved before the entry is written at the current count.
            list.Reserve(list.count + 1);
            list.data[list.count++] = entry;
        }
    }
    OCVect<SFtpFileList> list;
};

// Versions are compared within pairs of hundreds: a device at 105 accepts 106 or 110 but not 200,
// and one at 205 accepts 301 but not 401. Among 104, 110 and 106 the choice is 110. A later file
// replaces the choice only if it is strictly newer, so the first of two equal versions stays.
TEST(FindNewerFirmware, ChoosesNewestMatchingFile) {
    struct Case {
        const char* what;
        const char* model;
        const char* version;
        std::vector<std::string> names;
        const char* chosen;  // null: none
    };
    const Case cases[] = {
        {"model 42 matches 42", "42", "105", {"ABC_42_X_R106.tfw"}, "ABC_42_X_R106.tfw"},
        {"model 42 matches 042", "42", "105", {"ABC_042_X_R106.tfw"}, "ABC_042_X_R106.tfw"},
        {"model 42 does not match 420", "42", "105", {"ABC_420_X_R106.tfw"}, nullptr},
        {"newest of 104, 106, 110", "42", "105",
         {"ABC_42_X_R104.tfw", "ABC_42_X_R110.tfw", "ABC_42_X_R106.tfw"}, "ABC_42_X_R110.tfw"},
        {"same version: first stays", "42", "105", {"A_42_X_R107.tfw", "B_42_X_R107.tfw"}, "A_42_X_R107.tfw"},
        {"not newer", "42", "105", {"ABC_42_X_R105.tfw", "ABC_42_X_R099.tfw"}, nullptr},
        {"pair 2 and 3 accepts 3", "42", "205", {"ABC_42_X_R301.tfw"}, "ABC_42_X_R301.tfw"},
        {"pair 2 and 3 ignores 4", "42", "205", {"ABC_42_X_R401.tfw"}, nullptr},
        {"pair 0 and 1 ignores 2", "42", "105", {"ABC_42_X_R200.tfw"}, nullptr},
        {"runs of underscores are one separator", "42", "105", {"ABC__042___X_R106.tfw"}, "ABC__042___X_R106.tfw"},
        {"letter case ignored in the model", "42a", "105", {"ABC_42A_X_R106.tfw"}, "ABC_42A_X_R106.tfw"},
        {"version is the last three characters", "42", "105", {"ABC_42_X_V2106.tfw"}, "ABC_42_X_V2106.tfw"},
        {"version field shorter than three", "42", "105", {"ABC_42_X_R9.tfw", "ABC_42_X_16.tfw"}, nullptr},
        {"no version field", "42", "105", {"ABC_42_X.tfw", "ABC_42.tfw"}, nullptr},
        {"no model field", "42", "105", {"ABC_X_R106.tfw"}, nullptr},
        {"device without a version", "42", "", {"ABC_42_X_R106.tfw"}, nullptr},
    };
    for (const Case& c : cases) {
        FileList files(c.names);
        char model[kModelVersionBufferSize] = {};
        char version[kModelVersionBufferSize] = {};
        std::strcpy(model, c.model);
        std::strcpy(version, c.version);
        // The starting text must survive a search that finds nothing.
        char chosen[kFtpTextSize] = "none";
        uint32_t size = 0;
        const int found = FindNewerFirmware(files.list, model, version, chosen, size);
        EXPECT_EQ(found, c.chosen != nullptr ? 1 : 0) << c.what;
        EXPECT_EQ(std::string(chosen), c.chosen != nullptr ? c.chosen : "none") << c.what;
        if (c.chosen == nullptr) {
            // Without a match, the device version must stay as it was, since a match overwrites
            // it.
            EXPECT_EQ(std::string(version), c.version) << c.what;
            continue;
        }
        for (uint32_t i = 0; i < files.list.count; ++i) {
            // The sizes are looked up by name, so the names within one case must be unique.
            if (std::string(files.list.data[i].name) == c.chosen) {
                EXPECT_EQ(size, files.list.data[i].size) << c.what;
            }
        }
    }
}

// A match writes the file's version back into the version buffer. The second call therefore
// compares 106 with 106 and finds nothing newer, while the model stays "42" and does not take the
// file's "042".
TEST(FindNewerFirmware, ChosenFileBecomesTheMark) {
    FileList files({"A_042_X_R106.tfw"});
    char model[kModelVersionBufferSize] = "42";
    char version[kModelVersionBufferSize] = "105";
    char chosen[kFtpTextSize] = {};
    uint32_t size = 0;
    ASSERT_EQ(FindNewerFirmware(files.list, model, version, chosen, size), 1);
    EXPECT_STREQ(model, "42");
    EXPECT_STREQ(version, "106");
    EXPECT_EQ(FindNewerFirmware(files.list, model, version, chosen, size), 0);
}

// R101 suits a device at R123 because both lie in the 0 and 1 pair, although the file is older;
// R324 belongs to the 2 and 3 pair and does not.
TEST(FirmwareNameSuits, SameModelAndVersionPairWhateverTheDirection) {
    const struct {
        const char* name;
        const char* fileName;
        const char* product;
        const char* version;
        bool suits;
    } cases[] = {
        {"same model, newer", "panel_15_x_R124.tfw", "Touch Panel 15", "R123", true},
        {"same model, older puts it back", "panel_15_x_R101.tfw", "Touch Panel 15", "R123", true},
        {"model with leading zeros and other letter case", "PANEL_015_X_R124.TFW", "Touch Panel 15", "R123", true},
        {"a HID controller is compared too", "a_21_b_R200.tfw", "Touch Panel 21", "R201", true},
        {"another model", "panel_21_x_R124.tfw", "Touch Panel 15", "R123", false},
        {"another version pair", "panel_15_x_R324.tfw", "Touch Panel 15", "R123", false},
        {"a file name without model fields", "brimlo-demo.tfw", "Touch Panel 15", "R123", false},
        {"a product text without a model", "panel_15_x_R124.tfw", "Simulated Touch Controller", "R123", false},
        {"no product text", "panel_15_x_R124.tfw", "", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FirmwareNameSuits(c.fileName, c.product, c.version), c.suits) << c.name;
}

// Whether a name says which controllers it is for at all: a name without
// it fits what the user named, one with it only what it names.
TEST(FirmwareNameNamesModel, ModelAndVersionFieldsBothNeeded) {
    const struct {
        const char* fileName;
        bool names;
    } cases[] = {
        {"panel_15_x_R124.tfw", true},
        {"15_x_R124", true},
        {"brimlo-demo.tfw", false},
        {"panel_15.tfw", false},        // no version field
        {"panel_15_x_R1.tfw", false},   // a version field too short for a version
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FirmwareNameNamesModel(c.fileName), c.names) << c.fileName;
}

// Leading zeros are dropped, so "015" and "15" name the same model. A text whose last word is not
// a number comes back whole.
TEST(ControllerModel, TheModelOrElseTheWholeProductText) {
    const struct {
        const char* product;
        const char* model;
    } cases[] = {
        {"Touch Panel 15", "15"},
        {"Touch Panel 015", "15"},
        {"Simulated Touch Controller", "Simulated Touch Controller"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ControllerModel(c.product), c.model) << c.product;
}

}  // namespace
