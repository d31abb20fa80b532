// The state folder on Linux: XDG_STATE_HOME when it is set, else root's
// /var/lib/brimlo or the user's ~/.local/state/brimlo; never beside the
// program, and created when missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

}  // namespace
