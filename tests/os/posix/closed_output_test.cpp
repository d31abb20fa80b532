// Once the program keeps running when its output closes, a write to a pipe
// whose reader is gone fails with EPIPE instead of ending the process, and a
// program it starts still meets SIGPIPE's default action (an ignored signal
// would otherwise stay ignored across exec).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "os/closed_output.h"
#include "os/process.h"

namespace {

TEST(ClosedOutputTest, WriteToAPipeWithoutReaderFailsAndTheProcessGoesOn) {
    ASSERT_TRUE(os::KeepRunningWhenOutputCloses());
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

TEST(ClosedOutputTest, AStartedProgramGetsTheDefaultActionBack) {
    ASSERT_TRUE(os::KeepRunningWhenOutputCloses());
    // The shell sends itself SIGPIPE: with the default action it dies of it
    // (128 + 13); had it inherited "ignored", it would exit 0.
    os::NativeHandle child = os::StartProcess("/bin/sh", {"-c", "kill -PIPE $$; exit 0"});
    ASSERT_NE(child, nullptr);
    int exitCode = -1;
    ASSERT_TRUE(os::WaitForProcess(child, 20000, exitCode));
    os::CloseNativeHandle(child);
    EXPECT_EQ(exitCode, 128 + 13);
}

}  // namespace
