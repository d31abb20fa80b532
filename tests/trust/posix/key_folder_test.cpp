// The machine's key folder on Linux: only files that root alone can change
// are trusted; anything else is ignored with a warning, and nothing there
// can make a read block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "trust/key_ring.h"
#include "trust/signature_policy.h"
#include "trust_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Case {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    bool ownedByNobody;
    bool trusted;
    const char* warningHas;
};

// Names the case in test output.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KeyFolder : public testing::TestWithParam<Case> {};

TEST_P(KeyFolder, TrustsOnlyWhatRootAloneCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files root's and another user's ownership";
    const Case& c = GetParam();
    const fs::path folder = fs::temp_directory_path() / ("brimlo-key-folder-" + std::string(c.name));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path key = folder / "maker.pub";
    std::ofstream(key) << FixtureText("maker.pub");
    ASSERT_EQ(::chmod(key.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    if (c.ownedByNobody) {
        ASSERT_EQ(::chown(key.c_str(), kNobody, kNobody), 0);
    }

    KeySources sources;
    sources.builtIn = false;
    sources.machine = {folder.string(), ""};
    KeyRing ring;
    std::string error;
    EXPECT_TRUE(LoadKeyRing(sources, ring, error));
    EXPECT_EQ(ring.KnowsKeys(), c.trusted);
    if (c.trusted) {
        EXPECT_TRUE(ring.warnings.empty());
    } else {
        ASSERT_EQ(ring.warnings.size(), 1u);
        EXPECT_NE(ring.warnings[0].find(c.warningHas), std::string::npos) << ring.warnings[0];
    }
    fs::remove_all(folder);
}

const Case kCases[] = {
    {"root_only", 0755, 0644, false, true, ""},
    {"file_writable_by_others", 0755, 0646, false, false, "writable by group or others"},
    {"file_writable_by_group", 0755, 0664, false, false, "writable by group or others"},
    {"folder_writable_by_others", 0757, 0644, false, false, "writable by group or others"},
    {"file_of_another_user", 0755, 0644, true, false, "not owned by root"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeyFolder, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

TEST(KeyFolderFifo, FifoInTheFolderOrBesideTheFirmwareIsRefusedAtOnce) {
    const fs::path folder = fs::temp_directory_path() / "brimlo-key-folder-fifo";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "maker.pub").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder / "A.tfw.minisig").c_str(), 0644), 0);

    KeySources sources;
    sources.builtIn = false;
    sources.machine = {folder.string(), ""};
    KeyRing ring;
    std::string error;
    EXPECT_TRUE(LoadKeyRing(sources, ring, error));
    EXPECT_FALSE(ring.KnowsKeys());

    const SignatureFile beside = ReadSignatureBeside((folder / "A.tfw").string());
    EXPECT_TRUE(beside.present);
    EXPECT_NE(beside.unreadable.find("not a regular file"), std::string::npos) << beside.unreadable;
    fs::remove_all(folder);
}

}  // namespace
