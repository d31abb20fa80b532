// Linux only: named objects live in /dev/shm and every user may open them
// for reading and writing, whatever the creator's umask; a name that only
// ended or killed holders had is removed by the next opener; a process that
// keeps a name's creation lock does not hold its openers forever.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "os/event.h"
#include "os/named_mapping.h"
#include "os/named_mutex.h"
#include "posix/shm_file.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;
using ostest::ShmMode;
using ostest::ShmPath;
using ostest::UniqueName;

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
    EXPECT_EQ(ShmMode(eventName), 0666u);
    EXPECT_EQ(ShmMode(mutexName), 0666u);
    EXPECT_EQ(ShmMode(mappingName), 0666u);
}

TEST(NamedObjectLifetime, LastCloseRemovesTheName) {
    const std::string name = UniqueName("removed");
    {
        ScopedHandle event(os::CreateNamedEvent(name, true, false));
        ASSERT_NE(ShmMode(name), 0u);
    }
    EXPECT_EQ(ShmMode(name), 0u);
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
    EXPECT_EQ(ShmMode(name), 0u) << "the stale name was left";
}

// Holders killed, however they held the object (the mutex taken, too),
// leave its name in /dev/shm with nobody holding it: the next opener finds
// it missing and removes it, and a new object of that name starts afresh.
TEST(NamedObjectLifetime, NameLeftByKilledHoldersIsRemoved) {
    for (const char* kind : {"mapping", "event", "mutex"}) {
        SCOPED_TRACE(kind);
        const std::string name = UniqueName(std::string("killed-") + kind);
        {
            ostest::HoldingChild holder(kind, name);
            ASSERT_TRUE(holder.Holds());
            ASSERT_TRUE(holder.Kill());
        }
        ASSERT_NE(ShmMode(name), 0u) << "the killed holder's name should still be there";
        bool missing = false;
        EXPECT_EQ(os::OpenNamedMapping(name, 1, missing), nullptr);
        EXPECT_TRUE(missing);
        EXPECT_EQ(ShmMode(name), 0u) << "the stale name was left";
    }
}

TEST(NamedObjectLifetime, MutexOfKilledSoleHolderStartsAfresh) {
    const std::string name = UniqueName("killed-sole-holder");
    {
        ostest::HoldingChild holder("mutex", name);
        ASSERT_TRUE(holder.Holds());
        ASSERT_TRUE(holder.Kill());
    }
    bool createdNew = false;
    ScopedHandle mutex(os::CreateNamedMutex(name, &createdNew));
    ASSERT_NE(mutex.get(), nullptr);
    EXPECT_TRUE(createdNew);
    // Nobody shared it with the killed holder: a new mutex, not an abandoned one.
    EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
}

// Any local user may open a name in /dev/shm and take the lock a creator
// holds while it fills a fresh segment in, then keep it. An opener must not
// wait for that forever: it gives up after a bounded wait, and once the
// process has let go, an opener that may create the object makes it afresh.
TEST(NamedObjectLifetime, CreationLockKeptByAnotherProcessDoesNotHoldOpenersForever) {
    struct Opener {
        const char* kind;
        std::function<os::NativeHandle(const std::string&)> open;
        bool creates;
    };
    const Opener openers[] = {
        {"mapping", [](const std::string& name) {
             bool createdNew = false;
             return os::CreateNamedMapping(name, 4096, createdNew);
         },
         true},
        {"existing mapping", [](const std::string& name) {
             bool missing = false;
             return os::OpenNamedMapping(name, 4096, missing);
         },
         false},
        {"event", [](const std::string& name) { return os::CreateNamedEvent(name, true, false); }, true},
        {"mutex", [](const std::string& name) { return os::CreateNamedMutex(name); }, true},
    };
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.kind);
        const std::string name = UniqueName("kept-creation-lock");
        const std::string posixName = ShmPath(name).substr(std::string("/dev/shm").size());
        const int held = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        ASSERT_EQ(ftruncate(held, 4096), 0);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 1;
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(opener.open(name), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

        close(held);
        if (opener.creates) {
            ScopedHandle opened(opener.open(name));
            EXPECT_NE(opened.get(), nullptr);
        }
        shm_unlink(posixName.c_str());
    }
}

}  // namespace
