// Appending lines on Linux: a link at the name is refused whether it points
// at a file or nowhere, a FIFO there neither blocks nor takes the line, and a
// new file gets the caller's mode.
#include <sys/stat.h>

#include <cerrno>

#include "os/append_line.h"
#include "os/last_error.h"
#include "os/whole_file.h"
#include "whole_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using ostest::WholeFileTest;

TEST_F(WholeFileTest, AppendRefusesALinkAndWritesNothingThroughIt) {
    Put("victim", "someone else's\n");
    fs::create_symlink("victim", folder / "log");
    fs::create_symlink("nowhere", folder / "dangling");
    EXPECT_FALSE(os::AppendLine(Path("log"), "line", os::kReadableFile));
    EXPECT_EQ(os::LastPlatformError().code, ELOOP);
    EXPECT_FALSE(os::AppendLine(Path("dangling"), "line", os::kReadableFile));
    EXPECT_EQ(Get("victim"), "someone else's\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "log", "victim"})) << "nothing made through a link";
}

TEST_F(WholeFileTest, AppendRefusesAFifoWithoutWaiting) {
    ASSERT_EQ(::mkfifo(Path("log").c_str(), 0600), 0);
    EXPECT_FALSE(os::AppendLine(Path("log"), "line", os::kReadableFile));
}

TEST_F(WholeFileTest, AppendedFileHasTheChosenMode) {
    const mode_t umaskBefore = ::umask(022);
    ASSERT_TRUE(os::AppendLine(Path("log"), "line", os::kReadableFile));
    struct stat status {};
    ASSERT_EQ(::stat(Path("log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    ::umask(umaskBefore);
}

}  // namespace
