// The status log, the failure report and the progress value's report to the
// window.
#include "shell/status_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/shell_state.h"
#include "recording_window.h"

namespace {

TEST(StatusLog, AppendsWithoutSeparatorsAndClears) {
    RecordingWindow window;
    MainWindowScope scope(window);
    StatusLog log;
    log.Clear();
    log.Append(" Touchscreen update start.\r\n");
    log.Append(" Select update file.\r\n");
    log.Append(" Ready to update file.\r\n");
    const std::string expected = " Touchscreen update start.\r\n Select update file.\r\n Ready to update file.\r\n";
    EXPECT_EQ(log.Text(), expected);
    EXPECT_EQ(window.Log(), expected);
    log.Clear();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(window.Log(), "");
    log.Append(" Updating...\r\n");
    EXPECT_EQ(window.Log(), " Updating...\r\n");
}

TEST(StatusLog, AppendBeforeTheFirstClearStartsTheText) {
    StatusLog log;
    log.Append(" a\r\n");
    log.Append(" b\r\n");
    EXPECT_EQ(log.Text(), " a\r\n b\r\n");
}

TEST(StatusLog, AppendsFromManyThreadsStayWholeAndTheWindowEndsWithTheLastText) {
    RecordingWindow window;
    MainWindowScope scope(window);
    StatusLog log;
    log.Clear();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            const std::string message = " thread " + std::to_string(t) + " message\r\n";
            for (int i = 0; i < kEach; ++i) log.Append(message.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::string text = log.Text();
    std::vector<int> counts(kThreads);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        ASSERT_EQ(line.size(), std::string(" thread 0 message").size()) << line;
        ++counts[line[8] - '0'];
        at = end + 2;
    }
    for (int count : counts) EXPECT_EQ(count, kEach);
    EXPECT_EQ(window.Log(), text);
}

TEST(StatusLog, ReportFailureGivesTheButtonBackAndResetsProgress) {
    RecordingWindow window;
    MainWindowScope scope(window);
    ClearStatus();
    OverallProgress = kProgressDownloadMode;
    ReportFailure(" No Touchscreen found.\r\n");
    EXPECT_EQ(TheStatusLog().Text(), " No Touchscreen found.\r\n");
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{kProgressDownloadMode, kProgressIdle}));
}

}  // namespace
