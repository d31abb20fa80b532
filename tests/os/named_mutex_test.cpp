// The named mutex: taken again by its owner, shared between processes, and
// recovered after its holder was killed.
#include "os/named_mutex.h"

#include <gtest/gtest.h>

#include <thread>

#include "os/event.h"
#include "os/process.h"
#include "os/wait.h"
#include "test_support.h"

namespace {

using ostest::RunChild;
using ostest::ScopedHandle;
using ostest::UniqueName;

TEST(NamedMutex, OwnerTakesItAgainAndReleasesEachTake) {
    ScopedHandle mutex(os::CreateNamedMutex(UniqueName("recursive")));
    ASSERT_NE(mutex.get(), nullptr);
    ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
    ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    EXPECT_FALSE(os::UnlockMutex(mutex.get()));
}

TEST(NamedMutex, OtherThreadWaitsWhileOwned) {
    for (const std::string& name : {std::string(), UniqueName("threads")}) {
        ScopedHandle mutex(os::CreateNamedMutex(name));
        ASSERT_NE(mutex.get(), nullptr);
        ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
        os::LockResult whileOwned = os::LockResult::Failed;
        bool unlockedByOther = true;
        std::thread other([&] {
            whileOwned = os::LockMutex(mutex.get(), 30);
            unlockedByOther = os::UnlockMutex(mutex.get());
        });
        other.join();
        EXPECT_EQ(whileOwned, os::LockResult::TimedOut) << "name '" << name << "'";
        EXPECT_FALSE(unlockedByOther);
        EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    }
}

TEST(NamedMutex, SharedWithAnotherProcess) {
    const std::string name = UniqueName("shared");
    bool createdNew = false;
    ScopedHandle mutex(os::CreateNamedMutex(name, &createdNew));
    ASSERT_NE(mutex.get(), nullptr);
    EXPECT_TRUE(createdNew);
    ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
    EXPECT_EQ(RunChild({"mutex-try", name, "50"}), ostest::kChildTimedOut);
    os::UnlockMutex(mutex.get());
    EXPECT_EQ(RunChild({"mutex-try", name, "5000"}), ostest::kChildOk);
}

TEST(NamedMutex, RecoveredAfterHolderWasKilled) {
    const std::string name = UniqueName("robust");
    const std::string readyName = UniqueName("robust-ready");
    ScopedHandle mutex(os::CreateNamedMutex(name));
    ScopedHandle ready(os::CreateNamedEvent(readyName, true, false));
    ASSERT_NE(mutex.get(), nullptr);
    ASSERT_NE(ready.get(), nullptr);

    ScopedHandle holder(ostest::StartChild({"mutex-hold", name, readyName}));
    ASSERT_NE(holder.get(), nullptr);
    const os::NativeHandle readyHandle = ready.get();
    ASSERT_EQ(os::WaitForAnyHandle(&readyHandle, 1, 20000), 0u);
    EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::TimedOut);

    ASSERT_TRUE(os::KillProcess(holder.get()));
    int exitCode = 0;
    ASSERT_TRUE(os::WaitForProcess(holder.get(), 20000, exitCode));
    EXPECT_EQ(os::LockMutex(mutex.get(), 5000), os::LockResult::Abandoned);
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    // Once recovered, it is an ordinary mutex again.
    EXPECT_EQ(RunChild({"mutex-try", name, "5000"}), ostest::kChildOk);
}

TEST(NamedMutex, NameOfAnotherKindIsRefused) {
    const std::string name = UniqueName("kind");
    ScopedHandle event(os::CreateNamedEvent(name, true, false));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(os::CreateNamedMutex(name), nullptr);
}

TEST(NamedMutex, ClosedHandleFails) {
    os::NativeHandle mutex = os::CreateNamedMutex({});
    os::CloseNativeHandle(mutex);
    EXPECT_EQ(os::LockMutex(mutex, 0), os::LockResult::Failed);
    EXPECT_FALSE(os::UnlockMutex(mutex));
}

}  // namespace
