// The state folder on Linux: XDG_STATE_HOME when it is set, else root's
// /var/lib/brimlo or the user's ~/.local/state/brimlo; never beside the
// program, and created when missing; refused when it or the folder above it
// could have been put there, or changed, by someone else.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "os/executable_path.h"
#include "os/private_profile.h"

namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the scope.
class ScopedVariable {
public:
    // The old value is copied, because the pointer from getenv may not outlive the setenv below.
    // The name is kept only as a pointer, so it must outlive this object; the string literals used
    // here do.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that was not set before is unset again rather than left as an empty string, which
    // getenv would report as set.
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class StateFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is made up here, not the folder, so a folder found below it later was
        // created by the code under test. remove_all accepts a path that does not exist.
        scratch = fs::temp_directory_path() / ("brimlo-state-test-" + std::to_string(std::random_device{}()));
    }
    void TearDown() override { fs::remove_all(scratch); }
    fs::path scratch;
};

TEST_F(StateFolderTest, XdgStateHomeWinsAndIsCreatedPrivate) {
    ScopedVariable xdg("XDG_STATE_HOME", (scratch / "state").string());
    const std::string folder = os::StateFolder();
    EXPECT_EQ(folder, (scratch / "state" / "brimlo").string());
    ASSERT_TRUE(fs::is_directory(folder));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The mask keeps the bits of group and others: mode 0700 gives 0, while 0755 would give 055
    // and fail.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "others may look into the state folder";
    EXPECT_EQ(os::SettingsFileLocation("Brimlo.ini"), folder + "/Brimlo.ini");
}

TEST_F(StateFolderTest, WithoutXdgStateHomeRootAndUsersHaveTheirOwnPlace) {
    ScopedVariable xdg("XDG_STATE_HOME", std::nullopt);
    ScopedVariable home("HOME", (scratch / "home").string());
    // Root's place does not depend on HOME, so the scratch home matters only when the test runs as
    // an ordinary user.
    const std::string expected = geteuid() == 0 ? "/var/lib/brimlo" : (scratch / "home/.local/state/brimlo").string();
    EXPECT_EQ(os::StateFolder(), expected);
}

TEST_F(StateFolderTest, IsNeverTheProgramsOwnFolder) {
    // The XDG specification calls relative paths in this variable invalid. HOME points to the
    // scratch folder, so a user's fallback does not touch the real home.
    ScopedVariable xdg("XDG_STATE_HOME", "relative/not/taken");
    ScopedVariable home("HOME", (scratch / "home").string());
    EXPECT_NE(os::StateFolder(), os::ExecutableFolder());
    EXPECT_NE(os::StateFolder().find("/brimlo"), std::string::npos);
}

// Each case prepares the folders under `scratch` and says which folder is
// refused and why; XDG_STATE_HOME is scratch/state.
TEST_F(StateFolderTest, RefusesAFolderSomeoneElseCouldHavePlanted) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& scratch);
        const char* refused;  // relative to scratch
        const char* why;
    };
    const Case cases[] = {
        {"StateFolderIsALink",
         [](const fs::path& at) {
             fs::create_directories(at / "elsewhere");
             fs::create_directories(at / "state");
             fs::create_symlink(at / "elsewhere", at / "state/brimlo");
         },
         "state/brimlo", "is a link"},
        {"XdgStateHomeIsALink",
         [](const fs::path& at) {
             fs::create_directories(at / "real/brimlo");
             fs::permissions(at / "real/brimlo", fs::perms::owner_all);
             fs::create_symlink(at / "real", at / "state");
         },
         "state", "is a link"},
        {"StateFolderWritableByAll",
         [](const fs::path& at) {
             fs::create_directories(at / "state/brimlo");
             fs::permissions(at / "state/brimlo", fs::perms::all);
         },
         "state/brimlo", "is writable by its group or others (mode 0777)"},
        {"XdgStateHomeWritableByGroup",
         [](const fs::path& at) {
             fs::create_directories(at / "state/brimlo");
             fs::permissions(at / "state", fs::perms::owner_all | fs::perms::group_all);
         },
         "state", "is writable by its group or others (mode 0770)"},
        {"StateFolderIsAFile",
         [](const fs::path& at) {
             fs::create_directories(at / "state");
             std::ofstream(at / "state/brimlo") << "x";
         },
         "state/brimlo", "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        c.prepare(scratch);
        ScopedVariable xdg("XDG_STATE_HOME", (scratch / "state").string());
        EXPECT_EQ(os::StateFolder(), "");
        EXPECT_EQ(os::SettingsFileLocation("BrimloLine.ini"), "");
        EXPECT_EQ(os::StateFolderProblem(),
                  "refusing the state folder: " + (scratch / c.refused).string() + " " + c.why);
    }
}

TEST_F(StateFolderTest, RefusesAFolderOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string owner = std::to_string(nobody->pw_uid);
    for (const char* planted : {"state", "state/brimlo"}) {
        SCOPED_TRACE(planted);
        fs::remove_all(scratch);
        fs::create_directories(scratch / "state/brimlo");
        fs::permissions(scratch / "state/brimlo", fs::perms::owner_all);
        ASSERT_EQ(chown((scratch / planted).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ScopedVariable xdg("XDG_STATE_HOME", (scratch / "state").string());
        EXPECT_EQ(os::StateFolder(), "");
        EXPECT_EQ(os::StateFolderProblem(), "refusing the state folder: " + (scratch / planted).string() +
                                                " belongs to user " + owner + ", not to the running user 0");
    }
}

TEST_F(StateFolderTest, AFolderOfTheUserWithoutWritesByOthersIsTaken) {
    fs::create_directories(scratch / "state/brimlo");
    fs::permissions(scratch / "state", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(scratch / "state/brimlo", fs::perms::owner_all);
    ScopedVariable xdg("XDG_STATE_HOME", (scratch / "state").string());
    EXPECT_EQ(os::StateFolder(), (scratch / "state/brimlo").string());
    EXPECT_EQ(os::StateFolderProblem(), "");
}

}  // namespace
