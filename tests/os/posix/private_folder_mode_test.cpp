// The private folder on Linux: mode 0700 in $TMPDIR, its files 0600.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "os/private_folder.h"
#include "whole_file_fixture.h"

namespace {

using ostest::WholeFileTest;

TEST_F(WholeFileTest, PrivateFolderIsTheOwnersAloneAndLivesInTmpdir) {
    const char* old = std::getenv("TMPDIR");
    const std::optional<std::string> kept = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", folder.c_str(), 1);
    const mode_t umaskBefore = umask(0);
    {
        os::PrivateFolder privateFolder;
        ASSERT_TRUE(privateFolder.Create());
        std::string file;
        ASSERT_TRUE(privateFolder.WriteFile("copy.tfw", "bytes", file));
        EXPECT_EQ(std::filesystem::path(privateFolder.Path()).parent_path(), folder);
        struct stat info {};
        ASSERT_EQ(lstat(privateFolder.Path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, geteuid());
        ASSERT_EQ(lstat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    umask(umaskBefore);
    if (kept) setenv("TMPDIR", kept->c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "the private folder was left behind";
}

}  // namespace
