// The named mutex: taken again by its owner through any handle of its name,
// shared between processes, timed takes that never end early, and recovered
// as abandoned after its owner thread ended or its holder was killed.
#include "os/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "os/event.h"
#include "os/process.h"
#include "os/thread.h"
#include "os/wait.h"
#include "test_support.h"

namespace {

using ostest::HoldingChild;
using ostest::RunChild;
using ostest::ScopedHandle;
using ostest::UniqueName;

// Takes are counted: two takes need two releases, and the third release fails because the thread
// no longer owns the mutex.
TEST(NamedMutex, OwnerTakesItAgainAndReleasesEachTake) {
    ScopedHandle mutex(os::CreateNamedMutex(UniqueName("recursive")));
    ASSERT_NE(mutex.get(), nullptr);
    ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
    ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    EXPECT_FALSE(os::UnlockMutex(mutex.get()));
}

TEST(NamedMutex, OwnerTakesItAgainThroughAnotherHandleOfTheName) {
    const std::string name = UniqueName("two-handles");
    ScopedHandle first(os::CreateNamedMutex(name));
    bool createdNew = true;
    ScopedHandle second(os::CreateNamedMutex(name, &createdNew));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_FALSE(createdNew);
    ASSERT_EQ(os::LockMutex(first.get(), 0), os::LockResult::Acquired);
    ASSERT_EQ(os::LockMutex(second.get(), 0), os::LockResult::Acquired);

    // Starts as Failed, so TimedOut can only come from the call in the other thread.
    os::LockResult otherThread = os::LockResult::Failed;
    // Ownership belongs to the thread, not to the handle: the same second handle that just gave
    // the owner another take makes this thread wait out its 30 ms.
    std::thread other([&] { otherThread = os::LockMutex(second.get(), 30); });
    other.join();
    EXPECT_EQ(otherThread, os::LockResult::TimedOut);
    EXPECT_EQ(RunChild({"mutex-try", name, "0"}), ostest::kChildTimedOut);

    // Either handle releases a take; the last release frees it for everyone.
    EXPECT_TRUE(os::UnlockMutex(second.get()));
    // One of the two takes is still open, so another process must not get the mutex yet.
    EXPECT_EQ(RunChild({"mutex-try", name, "0"}), ostest::kChildTimedOut);
    // The take made through the first handle is released through the second, since both share one
    // count. That count is now 0, so the release through the first handle fails.
    EXPECT_TRUE(os::UnlockMutex(second.get()));
    EXPECT_FALSE(os::UnlockMutex(first.get()));
    EXPECT_EQ(RunChild({"mutex-try", name, "5000"}), ostest::kChildOk);
}

TEST(NamedMutex, OtherThreadWaitsWhileOwned) {
    // The empty name gives an unnamed mutex, so both kinds go through the same checks.
    for (const std::string& name : {std::string(), UniqueName("threads")}) {
        ScopedHandle mutex(os::CreateNamedMutex(name));
        ASSERT_NE(mutex.get(), nullptr);
        ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
        os::LockResult whileOwned = os::LockResult::Failed;
        bool unlockedByOther = true;
        std::thread other([&] {
            whileOwned = os::LockMutex(mutex.get(), 30);
            // A thread that does not own the mutex cannot release it. The refused call must also
            // leave the owner's take intact, which the owner's own release then confirms.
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
    // The 5000 ms is an upper limit for a slow machine; the mutex is already free when the child
    // starts.
    EXPECT_EQ(RunChild({"mutex-try", name, "5000"}), ostest::kChildOk);
}

// A holder of the mutex, another thread of this process or another process,
// until the end of the scope.
class Holder {
public:
    // Returns once the outcome of the take is known, so the caller can ask Holds() straight away.
    Holder(bool otherProcess, const std::string& name) {
        if (otherProcess) {
            child_ = std::make_unique<HoldingChild>("mutex", name);
            holds_ = child_->Holds();
            return;
        }
        // The take and the release must happen in one thread, because the mutex belongs to the
        // thread that took it. So this thread stays alive for as long as the mutex is to be held.
        thread_ = std::thread([this, name] {
            ScopedHandle mutex(os::CreateNamedMutex(name));
            holds_ = mutex.get() != nullptr && os::LockMutex(mutex.get(), 0) == os::LockResult::Acquired;
            // Stored after holds_ is written. The constructor waits for this flag, which makes the
            // plain bool safe to read from the other thread afterwards.
            taken_.store(true);
            while (!release_.load()) os::SleepMs(1);
            // Released before the thread ends; otherwise the next taker would get Abandoned
            // instead of Acquired.
            if (holds_) os::UnlockMutex(mutex.get());
        });
        while (!taken_.load()) os::SleepMs(1);
    }
    ~Holder() {
        // Must come before the join: the thread loops until it sees this flag, so joining first
        // would never return. With another process as holder there is no thread to join.
        release_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    bool Holds() const { return holds_; }

private:
    std::unique_ptr<HoldingChild> child_;
    // Started in the constructor's body, not in its initialiser list, because the flags declared
    // below it must exist before the thread uses them.
    std::thread thread_;
    std::atomic<bool> taken_{false};
    std::atomic<bool> release_{false};
    bool holds_ = false;
};

TEST(NamedMutex, TimedTakeNeverEndsBeforeItsTime) {
    for (const bool otherProcess : {false, true}) {
        const std::string name = UniqueName("timed");
        ScopedHandle mutex(os::CreateNamedMutex(name));
        ASSERT_NE(mutex.get(), nullptr);
        const Holder holder(otherProcess, name);
        ASSERT_TRUE(holder.Holds());
        for (const uint32_t timeoutMs : {1u, 7u, 40u}) {
            // The clock is read before the call, so the measured time covers the whole wait. Only
            // a lower bound is checked, as a busy machine may always wake the thread late.
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(os::LockMutex(mutex.get(), timeoutMs), os::LockResult::TimedOut);
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeoutMs))
                << (otherProcess ? "another process" : "another thread") << " holds it, " << timeoutMs << " ms";
        }
    }
}

TEST(NamedMutex, AbandonedWhenOwnerThreadEnds) {
    for (const std::string& name : {std::string(), UniqueName("thread-ended")}) {
        ScopedHandle mutex(os::CreateNamedMutex(name));
        ASSERT_NE(mutex.get(), nullptr);
        // The owner takes the mutex twice and ends without releasing it, which leaves a count of 2
        // behind.
        std::thread owner([&] {
            os::LockMutex(mutex.get(), 0);
            os::LockMutex(mutex.get(), 0);
        });
        owner.join();
        // Abandoned also means taken: the caller now owns the mutex and has to release it.
        EXPECT_EQ(os::LockMutex(mutex.get(), 5000), os::LockResult::Abandoned) << "name '" << name << "'";
        EXPECT_TRUE(os::UnlockMutex(mutex.get()));
        // The recovered mutex starts with one take, not with the old two added, so a second
        // release must fail.
        EXPECT_FALSE(os::UnlockMutex(mutex.get())) << "the ended owner's second take was still counted";
        // Reported once, then an ordinary mutex again.
        EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
        EXPECT_TRUE(os::UnlockMutex(mutex.get()));
        // An unnamed mutex cannot be reached from another process, so the child is tried just for
        // the named one.
        if (!name.empty()) {
            EXPECT_EQ(RunChild({"mutex-try", name, "5000"}), ostest::kChildOk);
        }
    }
}

TEST(NamedMutex, RecoveredAfterHolderWasKilled) {
    const std::string name = UniqueName("robust");
    ScopedHandle mutex(os::CreateNamedMutex(name));
    ASSERT_NE(mutex.get(), nullptr);

    HoldingChild holder("mutex", name);
    ASSERT_TRUE(holder.Holds());
    // Shows that the child really holds the mutex before it is killed; without this, the result
    // after the kill would prove little.
    EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::TimedOut);

    ASSERT_TRUE(holder.Kill());
    // The wait leaves time for the system to end the killed process and give up its hold.
    EXPECT_EQ(os::LockMutex(mutex.get(), 5000), os::LockResult::Abandoned);
    EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    // Once recovered, it is an ordinary mutex again.
    EXPECT_EQ(RunChild({"mutex-try", name, "5000"}), ostest::kChildOk);
}

TEST(NamedMutex, NameOfAnotherKindIsRefused) {
    const std::string name = UniqueName("kind");
    // The event stays open during the check, so its name is in use when the mutex asks for it.
    ScopedHandle event(os::CreateNamedEvent(name, true, false));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(os::CreateNamedMutex(name), nullptr);
}

TEST(NamedMutex, ClosedHandleFails) {
    // A plain handle instead of a ScopedHandle, because the test closes it itself and the scope
    // must not close it a second time.
    os::NativeHandle mutex = os::CreateNamedMutex({});
    os::CloseNativeHandle(mutex);
    EXPECT_EQ(os::LockMutex(mutex, 0), os::LockResult::Failed);
    EXPECT_FALSE(os::UnlockMutex(mutex));
}

}  // namespace
