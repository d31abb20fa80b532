// Appending lines: each line lands whole at the end, also with several
// writers at once; what is not a plain file, and a line with a break in it,
// are refused and leave nothing behind.
#include "os/append_line.h"

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "os/last_error.h"
#include "os/whole_file.h"
#include "whole_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using ostest::WholeFileTest;

TEST_F(WholeFileTest, AppendCreatesTheFileThenAddsToItsEnd) {
    ASSERT_TRUE(os::AppendLine(Path("log"), "first", os::kReadableFile)) << os::DescribeLastPlatformError();
    ASSERT_TRUE(os::AppendLine(Path("log"), "", os::kReadableFile)) << os::DescribeLastPlatformError();
    ASSERT_TRUE(os::AppendLine(Path("log"), "third {\"a\":1}", os::kReadableFile)) << os::DescribeLastPlatformError();
    EXPECT_EQ(Get("log"), "first\n\nthird {\"a\":1}\n");
}

TEST_F(WholeFileTest, AppendRefusesBreaksAndWhatIsNoPlainFile) {
    Put("log", "kept\n");
    for (const char* line : {"two\nlines", "carriage\rreturn", "ends in a break\n"}) {
        EXPECT_FALSE(os::AppendLine(Path("log"), line, os::kReadableFile)) << line;
    }
    EXPECT_EQ(Get("log"), "kept\n");
    fs::create_directories(folder / "folder");
    EXPECT_FALSE(os::AppendLine(Path("folder"), "x", os::kReadableFile));
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
    EXPECT_FALSE(os::AppendLine(Path("missing/log"), "x", os::kReadableFile));
    EXPECT_NE(os::LastPlatformError().call, nullptr);
}

// Line `number` of `writer`: "W:N:" and a tail of its own letter, of many
// lengths, so that a cut or an overlap shows.
std::string WriterLine(int writer, int number) {
    return std::to_string(writer) + ":" + std::to_string(number) + ":" +
           std::string(static_cast<size_t>(number % 97) * 7, static_cast<char>('a' + writer));
}

TEST_F(WholeFileTest, ConcurrentAppendersNeverInterleave) {
    constexpr int kWriters = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([this, writer] {
            for (int line = 0; line < kLines; ++line)
                EXPECT_TRUE(os::AppendLine(Path("log"), WriterLine(writer, line), os::kReadableFile));
        });
    }
    for (std::thread& thread : writers) thread.join();
    std::istringstream lines(Get("log"));
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        int writer = -1, number = -1;
        char after = 0;
        std::istringstream fields(line);
        fields >> writer >> after >> number >> after;
        ASSERT_TRUE(writer >= 0 && writer < kWriters && number >= 0 && number < kLines) << line;
        EXPECT_EQ(line, WriterLine(writer, number));
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLines));
}

}  // namespace
