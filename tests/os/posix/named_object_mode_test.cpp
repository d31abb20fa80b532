// Linux only: named objects live in /dev/shm and every user may open them
// for reading and writing, whatever the creator's umask.
#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "os/event.h"
#include "os/named_mapping.h"
#include "os/named_mutex.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;
using ostest::UniqueName;

std::string ShmPath(const std::string& windowsName) {
    return "/dev/shm/" + windowsName.substr(std::string("Global\\").size());
}

mode_t ModeOf(const std::string& windowsName) {
    const std::string path = ShmPath(windowsName);
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 0777;
}

class RestrictiveUmask : public ::testing::Test {
protected:
    void SetUp() override { saved_ = umask(077); }
    void TearDown() override { umask(saved_); }

private:
    mode_t saved_ = 0;
};

TEST_F(RestrictiveUmask, NamedObjectsAreOpenToEveryUser) {
    const std::string eventName = UniqueName("mode-event");
    const std::string mutexName = UniqueName("mode-mutex");
    const std::string mappingName = UniqueName("mode-mapping");
    bool createdNew = false;
    ScopedHandle event(os::CreateNamedEvent(eventName, true, false));
    ScopedHandle mutex(os::CreateNamedMutex(mutexName));
    ScopedHandle mapping(os::CreateNamedMapping(mappingName, 4096, createdNew));
    EXPECT_EQ(ModeOf(eventName), 0666u);
    EXPECT_EQ(ModeOf(mutexName), 0666u);
    EXPECT_EQ(ModeOf(mappingName), 0666u);
}

TEST(NamedObjectLifetime, LastCloseRemovesTheName) {
    const std::string name = UniqueName("removed");
    {
        ScopedHandle event(os::CreateNamedEvent(name, true, false));
        ASSERT_NE(ModeOf(name), 0u);
    }
    EXPECT_EQ(ModeOf(name), 0u);
}

// A process killed while it held a block leaves its name in /dev/shm with
// nobody holding it: to a reader that block does not exist, and its name goes.
TEST(NamedObjectLifetime, NameLeftByEndedHoldersCountsAsMissing) {
    const std::string name = UniqueName("stale");
    const std::string path = ShmPath(name);
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        const std::string bytes(4096, 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    bool missing = false;
    EXPECT_EQ(os::OpenNamedMapping(name, 4096, missing), nullptr);
    EXPECT_TRUE(missing);
    EXPECT_EQ(ModeOf(name), 0u) << "the stale name was left";
}

}  // namespace
