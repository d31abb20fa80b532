// Linux only: the named mutex's segment in /dev/shm, which every local user
// may write. Whatever bytes land in it, the mutex still excludes and at most
// reports Abandoned once; a child made by fork neither shares nor drops its
// parent's hold.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/named_mapping.h"
#include "os/named_mutex.h"
#include "posix/shm_file.h"
#include "test_support.h"

namespace {

using ostest::RunChild;
using ostest::ScopedHandle;
using ostest::UniqueName;

struct Pattern {
    const char* name;
    size_t from;  // the first byte written; 4 leaves the segment's magic (its kind) intact
    std::function<uint8_t(size_t)> byte;
};

const Pattern kPatterns[] = {
    {"all zero", 0, [](size_t) { return uint8_t{0}; }},
    {"all 0xFF", 0, [](size_t) { return uint8_t{0xFF}; }},
    {"all 0x01", 0, [](size_t) { return uint8_t{0x01}; }},
    {"random", 0, [](size_t at) { return static_cast<uint8_t>(std::mt19937(7 + at)()); }},
    {"random behind the magic", 4, [](size_t at) { return static_cast<uint8_t>(std::mt19937(11 + at)()); }},
};

// Writes the pattern over the segment's bytes as another user may: through
// a mapping of the whole file.
void Scribble(const std::string& name, const Pattern& pattern) {
    struct stat status = {};
    ASSERT_EQ(stat(ostest::ShmPath(name).c_str(), &status), 0);
    const auto size = static_cast<size_t>(status.st_size);
    ASSERT_GT(size, pattern.from);
    bool createdNew = true;
    ScopedHandle mapping(os::CreateNamedMapping(name, size, createdNew));
    ASSERT_NE(mapping.get(), nullptr);
    ASSERT_FALSE(createdNew);
    auto* bytes = static_cast<uint8_t*>(os::MapView(mapping.get(), size));
    ASSERT_NE(bytes, nullptr);
    for (size_t at = pattern.from; at < size; ++at) bytes[at] = pattern.byte(at);
    os::UnmapView(bytes, size);
}

bool Owned(os::LockResult result) {
    return result == os::LockResult::Acquired || result == os::LockResult::Abandoned;
}

// Another thread of this process cannot take it, nor release it.
void OtherThreadIsKeptOut(os::NativeHandle mutex) {
    os::LockResult taken = os::LockResult::Failed;
    bool released = true;
    std::thread other([&] {
        taken = os::LockMutex(mutex, 30);
        released = os::UnlockMutex(mutex);
    });
    other.join();
    EXPECT_EQ(taken, os::LockResult::TimedOut);
    EXPECT_FALSE(released);
}

// A process that opens the name now cannot take it: it finds the mutex held,
// or (when the magic was overwritten) refuses the segment as none of its kind.
void NewProcessIsKeptOut(const std::string& name, const Pattern& pattern) {
    const int child = RunChild({"mutex-try", name, "30"});
    if (pattern.from >= 4) {
        EXPECT_EQ(child, ostest::kChildTimedOut);
    } else {
        EXPECT_TRUE(child == ostest::kChildTimedOut || child == ostest::kChildFailed) << "child exit " << child;
    }
}

TEST(NamedMutexSegment, BytesWrittenWhileFreeOrHeldHereChangeNothingButAbandoned) {
    for (const bool heldWhileWritten : {false, true}) {
        for (const Pattern& pattern : kPatterns) {
            SCOPED_TRACE(std::string(pattern.name) + (heldWhileWritten ? ", held" : ", free"));
            const std::string name = UniqueName("bytes");
            ScopedHandle mutex(os::CreateNamedMutex(name));
            ASSERT_NE(mutex.get(), nullptr);
            if (heldWhileWritten) {
                ASSERT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
            }
            Scribble(name, pattern);
            // Bytes written while it is free may read as an owner that ended.
            if (!heldWhileWritten) {
                ASSERT_TRUE(Owned(os::LockMutex(mutex.get(), 0)));
            }

            EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
            OtherThreadIsKeptOut(mutex.get());
            NewProcessIsKeptOut(name, pattern);
            EXPECT_TRUE(os::UnlockMutex(mutex.get()));
            EXPECT_TRUE(os::UnlockMutex(mutex.get()));
            EXPECT_FALSE(os::UnlockMutex(mutex.get()));
            // The owner's release cleared whatever was written in its place.
            EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
            EXPECT_TRUE(os::UnlockMutex(mutex.get()));
        }
    }
}

TEST(NamedMutexSegment, BytesWrittenWhileAnotherProcessHoldsItChangeNothingButAbandoned) {
    for (const Pattern& pattern : kPatterns) {
        SCOPED_TRACE(pattern.name);
        const std::string name = UniqueName("bytes-child");
        ScopedHandle mutex(os::CreateNamedMutex(name));
        ASSERT_NE(mutex.get(), nullptr);
        ostest::HoldingChild holder("mutex", name);
        ASSERT_TRUE(holder.Holds());
        Scribble(name, pattern);

        EXPECT_EQ(os::LockMutex(mutex.get(), 50), os::LockResult::TimedOut);
        ASSERT_TRUE(holder.Kill());
        ASSERT_TRUE(Owned(os::LockMutex(mutex.get(), 5000)));
        OtherThreadIsKeptOut(mutex.get());
        EXPECT_TRUE(os::UnlockMutex(mutex.get()));
        EXPECT_EQ(os::LockMutex(mutex.get(), 0), os::LockResult::Acquired);
        EXPECT_TRUE(os::UnlockMutex(mutex.get()));
    }
}

// The child's exit code: a bit for each check that failed there. `held` is
// the parent's, taken; `open` the parent's too, not taken, and nobody else's.
int InForkedChild(os::NativeHandle held, os::NativeHandle open, const std::string& heldName) {
    int failed = 0;
    if (os::LockMutex(held, 0) != os::LockResult::Failed) failed |= 1;
    if (os::UnlockMutex(held)) failed |= 2;
    if (os::LockMutex(open, 0) != os::LockResult::Failed) failed |= 4;
    os::NativeHandle own = os::CreateNamedMutex(heldName);
    if (own == nullptr || os::LockMutex(own, 0) != os::LockResult::TimedOut) failed |= 8;
    // Closing what it inherited leaves the parent's hold and the names alone.
    os::CloseNativeHandle(held);
    os::CloseNativeHandle(open);
    if (own != nullptr) os::CloseNativeHandle(own);
    return failed;
}

TEST(NamedMutexSegment, ChildMadeByForkNeitherSharesNorDropsTheParentsHold) {
    const std::string heldName = UniqueName("fork-held");
    const std::string openName = UniqueName("fork-open");
    ScopedHandle held(os::CreateNamedMutex(heldName));
    ScopedHandle open(os::CreateNamedMutex(openName));
    ASSERT_NE(held.get(), nullptr);
    ASSERT_NE(open.get(), nullptr);
    ASSERT_EQ(os::LockMutex(held.get(), 0), os::LockResult::Acquired);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(InForkedChild(held.get(), open.get(), heldName));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the checks that failed in the child";

    EXPECT_NE(ostest::ShmMode(heldName), 0u);
    EXPECT_NE(ostest::ShmMode(openName), 0u) << "the child removed the name its parent holds";
    EXPECT_EQ(RunChild({"mutex-try", heldName, "0"}), ostest::kChildTimedOut);
    EXPECT_TRUE(os::UnlockMutex(held.get()));
    EXPECT_EQ(RunChild({"mutex-try", heldName, "5000"}), ostest::kChildOk);
}

}  // namespace
