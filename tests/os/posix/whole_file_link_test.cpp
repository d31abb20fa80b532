// Whole files on Linux: links are never followed, neither at the target nor
// at the temporary name, and a new file gets the mode the caller chose.
#include <sys/stat.h>

#include "os/last_error.h"
#include "os/whole_file.h"
#include "whole_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using ostest::WholeFileTest;

TEST_F(WholeFileTest, TargetThatIsALinkIsReplacedItselfNotFollowed) {
    Put("elsewhere", "the link's file");
    // The link's text is relative and resolves from the folder the link is in, not from the
    // working directory.
    fs::create_symlink("elsewhere", folder / "target");
    ASSERT_TRUE(os::WriteWholeFile(Path("target"), "new", os::kReadableFile)) << os::DescribeLastPlatformError();
    EXPECT_FALSE(fs::is_symlink(folder / "target"));
    EXPECT_EQ(Get("target"), "new");
    EXPECT_EQ(Get("elsewhere"), "the link's file");
    // The full list also shows that no temporary file stays behind.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"elsewhere", "target"}));
}

TEST_F(WholeFileTest, LinkAtTheTemporaryNameIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        bool dangling;  // the link names a file that does not exist yet
    };
    for (const Case c : {Case{"link to a file", false}, Case{"dangling link", true}}) {
        // The first round leaves its target and victim behind. Starting from an empty folder keeps
        // them out of the second round's list.
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (!c.dangling) Put("victim", "someone else's");
        // This must be the temporary name the writer uses for "target", or the link would not be
        // in its way.
        fs::create_symlink("victim", folder / "target.part");
        os::WholeFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("target"), os::kReadableFile)) << c.what;
        ASSERT_TRUE(writer.Append("new")) << c.what;
        ASSERT_TRUE(writer.Commit()) << c.what;
        EXPECT_EQ(Get("target"), "new") << c.what;
        // Writing through the dangling link would create "victim", so its absence from the list is
        // the proof. In the other case the victim exists, and its unchanged text is.
        if (c.dangling) {
            EXPECT_EQ(Entries(), std::vector<std::string>{"target"}) << c.what << ": no file made through the link";
        } else {
            EXPECT_EQ(Get("victim"), "someone else's") << c.what;
            EXPECT_EQ(Entries(), (std::vector<std::string>{"target", "victim"})) << c.what;
        }
    }
}

TEST_F(WholeFileTest, NewFileHasTheChosenMode) {
    // The umask belongs to the whole process and takes bits away from new files. With 022 fixed,
    // 0600 and 0644 both pass unchanged, whatever umask the test was started with.
    const mode_t umaskBefore = ::umask(022);
    struct Case {
        uint32_t mode;
        mode_t expected;
    };
    // The second round replaces the 0600 file of the first, so 0644 there also shows that the old
    // file's mode is not carried over.
    for (const Case c : {Case{os::kOwnerOnlyFile, 0600}, Case{os::kReadableFile, 0644}}) {
        ASSERT_TRUE(os::WriteWholeFile(Path("target"), "x", c.mode));
        struct stat status {};
        ASSERT_EQ(::stat(Path("target").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.expected) << std::oct << c.mode;
    }
    ::umask(umaskBefore);
}

}  // namespace
