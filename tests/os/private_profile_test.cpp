// Private-profile files: the same cases run against the system's own
// functions on Windows and against our reader and writer on Linux, so the two
// agree on what a settings file says.
#include "os/private_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first seven characters of the unique name are dropped, and the rest must do as a
        // plain file name. substr throws if the name is shorter than that.
        path = (std::filesystem::temp_directory_path() / (ostest::UniqueName("ini").substr(7) + ".ini")).string();
    }
    void TearDown() override { std::filesystem::remove(path); }

    // Binary mode keeps "\r\n" and "\n" as given on Windows too. The temporary stream closes at
    // the end of the statement, so the text is in the file before anything reads it.
    void WriteText(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string ReadText() {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string Read(const char* section, const char* key, uint32_t size = 64) {
        // The filler holds no zero byte, so a missing terminator makes strlen run past the copied
        // count and the check below fails. The string's own terminator stops it at the latest.
        std::string buffer(size, '\x7F');
        const uint32_t copied = os::ReadProfileString(path.c_str(), section, key, "none", buffer.data(), size);
        EXPECT_EQ(copied, std::strlen(buffer.c_str()));
        return buffer.c_str();
    }

    std::string path;
};

struct ReadCase {
    const char* name;
    const char* text;
    const char* expected;  // of section Brimlo, key Tfw
};

// The base already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProfileReadTest : public PrivateProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileReadTest, FindsTheValueAsWindowsDoes) {
    WriteText(GetParam().text);
    EXPECT_EQ(Read("Brimlo", "Tfw"), GetParam().expected);
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores. An expected "none" is the default that Read passes, so it means the key was not
// found, while a key with an empty value gives "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(ReadCase{"plain", "[Brimlo]\r\nTfw=C:\\fw\\a.tfw\r\n", "C:\\fw\\a.tfw"},
                      ReadCase{"line_feeds_only", "[Brimlo]\nTfw=/fw/a.tfw\n", "/fw/a.tfw"},
                      ReadCase{"any_letter_case", "[brimlo]\r\ntfw=x\r\n", "x"},
                      ReadCase{"blanks_around", "  [ Brimlo ]  \r\n  Tfw  =  x y  \r\n", "x y"},
                      ReadCase{"quoted", "[Brimlo]\r\nTfw=\"x y\"\r\n", "x y"},
                      ReadCase{"first_of_two", "[Brimlo]\r\nTfw=a\r\nTfw=b\r\n", "a"},
                      ReadCase{"other_section", "[Other]\r\nTfw=a\r\n[Brimlo]\r\nTfw=b\r\n", "b"},
                      ReadCase{"key_elsewhere_only", "[Other]\r\nTfw=a\r\n", "none"},
                      ReadCase{"empty_value", "[Brimlo]\r\nTfw=\r\n", ""},
                      ReadCase{"no_line_break_at_end", "[Brimlo]\r\nTfw=z", "z"}),
    [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST_F(PrivateProfileTest, MissingFileGivesTheDefault) { EXPECT_EQ(Read("Brimlo", "Tfw"), "none"); }

TEST_F(PrivateProfileTest, LongValueIsCutToTheBuffer) {
    WriteText("[Brimlo]\r\nTfw=0123456789\r\n");
    // Five bytes hold four characters and the terminator, so the returned count is 4.
    EXPECT_EQ(Read("Brimlo", "Tfw", 5), "0123");
}

TEST_F(PrivateProfileTest, WriteCreatesTheFileAndReadsBack) {
    ASSERT_TRUE(os::WriteProfileString(path.c_str(), "Brimlo", "Tfw", "/fw/one.tfw"));
    EXPECT_EQ(Read("Brimlo", "Tfw"), "/fw/one.tfw");
    // Reading takes the first of two equal keys, so a second entry merely added behind the old one
    // would still read back as one.tfw.
    ASSERT_TRUE(os::WriteProfileString(path.c_str(), "Brimlo", "Tfw", "/fw/two.tfw"));
    EXPECT_EQ(Read("Brimlo", "Tfw"), "/fw/two.tfw");
}

TEST_F(PrivateProfileTest, WriteKeepsOtherEntries) {
    // Tfw stands in two sections, so a write that looked at the key alone could not pass
    // unnoticed.
    WriteText("[First]\r\nA=1\r\n[Brimlo]\r\nOther=2\r\nTfw=old\r\n[Last]\r\nTfw=3\r\n");
    ASSERT_TRUE(os::WriteProfileString(path.c_str(), "Brimlo", "Tfw", "new"));
    EXPECT_EQ(Read("Brimlo", "Tfw"), "new");
    EXPECT_EQ(Read("Brimlo", "Other"), "2");
    EXPECT_EQ(Read("First", "A"), "1");
    EXPECT_EQ(Read("Last", "Tfw"), "3");

    // The key is new and its section is not the last one. Added at the end of the file, it would
    // land in [Last] and not be found under First.
    ASSERT_TRUE(os::WriteProfileString(path.c_str(), "First", "B", "4"));
    EXPECT_EQ(Read("First", "B"), "4");
    EXPECT_EQ(Read("First", "A"), "1");
    EXPECT_EQ(Read("Brimlo", "Tfw"), "new");
}

TEST_F(PrivateProfileTest, LineBreakInTheValueIsRefused) {
    WriteText("[Brimlo]\r\nTfw=kept\r\n");
    // Written as it is, this value would end its line and start another [Brimlo] section with its
    // own Tfw. The second value shows that a lone line feed is refused as well.
    EXPECT_FALSE(os::WriteProfileString(path.c_str(), "Brimlo", "Tfw", "a\r\n[Brimlo]\r\nTfw=b"));
    EXPECT_FALSE(os::WriteProfileString(path.c_str(), "Brimlo", "Tfw", "a\nb"));
    // The raw bytes are compared, as a refused write must leave the file exactly as it was.
    EXPECT_EQ(ReadText(), "[Brimlo]\r\nTfw=kept\r\n");
}

TEST(SettingsFileLocation, NamesTheFileInAnExistingFolder) {
    const std::string location = os::SettingsFileLocation("Brimlo.ini");
    ASSERT_FALSE(location.empty());
    const std::filesystem::path path(location);
    EXPECT_EQ(path.filename().string(), "Brimlo.ini");
    // The file itself need not exist; only its folder must, so that a later write can create it.
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
}

}  // namespace
