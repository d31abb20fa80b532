// The private folder: files written there by name, each created new, and
// everything removed with the folder.
#include "os/private_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "os/last_error.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PrivateFolderTest, HoldsWhatItWroteUntilItIsDestroyed) {
    std::string folderPath, filePath;
    {
        os::PrivateFolder folder;
        ASSERT_TRUE(folder.Create()) << os::DescribeLastPlatformError();
        folderPath = folder.Path();
        ASSERT_TRUE(fs::is_directory(folderPath));
        ASSERT_TRUE(folder.WriteFile("copy.tfw", std::string("a\0b", 3), filePath)) << os::DescribeLastPlatformError();
        EXPECT_EQ(fs::path(filePath).parent_path(), fs::path(folderPath));
        EXPECT_EQ(Read(filePath), std::string("a\0b", 3));
        EXPECT_TRUE(folder.WriteFile("empty", "", filePath));
    }
    EXPECT_FALSE(fs::exists(folderPath)) << "the folder outlived its owner";
}

TEST(PrivateFolderTest, RefusesANameTakenOrNoPlainName) {
    os::PrivateFolder folder;
    std::string path = "before";
    EXPECT_FALSE(folder.WriteFile("early", "x", path)) << "nothing held yet";
    EXPECT_EQ(path, "");
    ASSERT_TRUE(folder.Create());
    ASSERT_TRUE(folder.WriteFile("once", "first", path));
    for (const char* name : {"once", "", ".", "..", "sub/name", "sub\\name", "c:name"}) {
        SCOPED_TRACE(name);
        std::string other = "before";
        EXPECT_FALSE(folder.WriteFile(name, "second", other));
        EXPECT_EQ(other, "");
    }
    EXPECT_EQ(Read(path), "first");
}

TEST(PrivateFolderTest, EachFolderIsNew) {
    os::PrivateFolder first, second;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    EXPECT_NE(first.Path(), second.Path());
}

}  // namespace
