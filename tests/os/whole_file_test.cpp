// Whole files: whatever stands beside the target beforehand, a write leaves
// the whole new file and nothing else, and never writes into another file; a
// failed or discarded write leaves the target as it was and no temporary
// file; the reader keeps to its bound.
#include "os/whole_file.h"

#include <filesystem>

#include "os/last_error.h"
#include "whole_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ostest::WholeFileTest;

// Checks whole-file writes and reads against real files in a fresh folder per test. Each case
// first plants what stands there, then calls the code under test, then reads bytes and folder
// entries back through the fixture's own helpers, so a leftover temporary file shows up as an
// extra name. The writer's temporary name is the target's with ".part" added, which several cases
// occupy on purpose. The text holds a line end and a zero byte, kept by the s suffix, so text-mode
// translation or a cut at the zero would be noticed.
const std::string kNew = "new bytes\r\n\0 of the file"s;

// What stands in the folder before the write, and the files that must keep
// their bytes through it.
struct Before {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
    // digits.
    const char* name;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    void (*plant)(const fs::path& folder);
    // Pairs of file name and expected bytes. Every other planted file that should survive must be
    // listed, because the folder is compared with exactly these names plus the target.
    std::vector<std::pair<std::string, std::string>> untouched;
};

class WriteOverWhatStands : public WholeFileTest, public ::testing::WithParamInterface<Before> {};

TEST_P(WriteOverWhatStands, LeavesTheWholeFileAndWritesIntoNoOther) {
    GetParam().plant(folder);
    ASSERT_TRUE(os::WriteWholeFile(Path("target"), kNew, os::kReadableFile)) << os::DescribeLastPlatformError();
    EXPECT_EQ(Get("target"), kNew);
    std::vector<std::string> expected{"target"};
    for (const auto& [name, bytes] : GetParam().untouched) {
        EXPECT_EQ(Get(name), bytes) << name;
        expected.push_back(name);
    }
    // Entries returns sorted names, so the expected list needs the same order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected) << "no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOverWhatStands,
    ::testing::Values(
        Before{"NothingYet", [](const fs::path&) {}, {}},
        // A second name of the earlier file still shows the earlier bytes:
        // the file was replaced, not rewritten in place.
        Before{"EarlierFile",
               [](const fs::path& folder) {
                   ostest::PutFile(folder / "target", "earlier");
                   fs::create_hard_link(folder / "target", folder / "twin");
               },
               {{"twin", "earlier"}}},
        Before{"FileLeftAtTheTemporaryName",
               [](const fs::path& folder) { ostest::PutFile(folder / "target.part", "cut off"); },
               {}},
        Before{"HardLinkToAnotherFileAtTheTemporaryName",
               [](const fs::path& folder) {
                   // Both names share one file's data. A writer that merely opened and truncated
                   // target.part would destroy the victim's bytes as well, so this case passes
                   // only if the old name is let go first.
                   ostest::PutFile(folder / "victim", "someone else's");
                   fs::create_hard_link(folder / "victim", folder / "target.part");
               },
               {{"victim", "someone else's"}}}),
    [](const ::testing::TestParamInfo<Before>& param) { return std::string(param.param.name); });

TEST_F(WholeFileTest, StreamedFileAppearsOnlyWhenCommitted) {
    Put("target", "earlier");
    os::WholeFileWriter writer;
    ASSERT_TRUE(writer.Open(Path("target"), os::kReadableFile)) << os::DescribeLastPlatformError();
    // Large beside the two short chunks around it: 6 + 40000 + 5 bytes make 40011, so lost or
    // reordered data at the joins would show in the comparison.
    const std::string big(40000, 'x');
    for (const std::string& chunk : {std::string("first "), big, std::string(" last")})
        ASSERT_TRUE(writer.Append(chunk));
    // All chunks are appended by now, yet the target must still show its earlier bytes until
    // Commit.
    EXPECT_EQ(Get("target"), "earlier");
    ASSERT_TRUE(writer.Commit()) << os::DescribeLastPlatformError();
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(Get("target"), "first " + big + " last");
    EXPECT_EQ(Entries(), std::vector<std::string>{"target"});
    EXPECT_FALSE(writer.Commit()) << "nothing is open any more";
    EXPECT_FALSE(writer.Append("more"));
}

TEST_F(WholeFileTest, DiscardedOrAbandonedStreamLeavesTheTargetAndNoTemporaryFile) {
    Put("target", "earlier");
    {
        // The inner scope matters: the writer is still open at its end, so its destructor has to
        // remove the second temporary file before the checks that follow.
        os::WholeFileWriter writer;
        ASSERT_TRUE(writer.Open(Path("target"), os::kReadableFile));
        ASSERT_TRUE(writer.Append("half"));
        writer.Discard();
        // A discarded stream has nothing left to commit, so this must fail and not replace the
        // target.
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(Entries(), std::vector<std::string>{"target"});
        // Open again after the discard, then end without a commit.
        ASSERT_TRUE(writer.Open(Path("target"), os::kReadableFile));
        ASSERT_TRUE(writer.Append("half again"));
    }
    EXPECT_EQ(Get("target"), "earlier");
    EXPECT_EQ(Entries(), std::vector<std::string>{"target"});
}

TEST_F(WholeFileTest, FailedWriteNamesTheCallAndLeavesNothing) {
    struct Case {
        const char* what;
        std::string path;
    };
    Put("target", "earlier");
    // A folder at this name keeps the writer from creating its temporary file for "blocked".
    fs::create_directory(folder / "blocked.part");
    const Case cases[] = {
        {"folder missing", Path("missing") + "/target"},
        {"a folder at the temporary name", Path("blocked")},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that an error recorded by the previous one cannot satisfy the
        // checks below.
        os::SetLastPlatformError(nullptr, 0);
        EXPECT_FALSE(os::WriteWholeFile(c.path, kNew, os::kReadableFile)) << c.what;
        EXPECT_NE(os::LastPlatformError().call, nullptr) << c.what;
        EXPECT_NE(os::LastPlatformError().code, 0) << c.what;
    }
    // Only the two planted entries remain: neither "blocked" nor the missing folder was created.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"blocked.part", "target"}));
    EXPECT_EQ(Get("target"), "earlier");
}

struct ReadCase {
    const char* name;
    size_t size;  // bytes in the file; SIZE_MAX: no file, or a folder with folderInstead
    size_t bound;
    bool folderInstead;
    os::FileRead expected;
};

class ReadWhole : public WholeFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadWhole, KeepsToTheBound) {
    const ReadCase& c = GetParam();
    // SIZE_MAX is a marker and not a length; it must become 0 here, or the string would try to
    // allocate that much.
    std::string bytes(c.size == SIZE_MAX ? 0 : c.size, '\0');
    // The product is cut to one byte, so index 9 gives 279 and stores 23. Large files thus contain
    // every byte value, zeros and line ends included.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    if (c.folderInstead) fs::create_directory(folder / "file");
    else if (c.size != SIZE_MAX) Put("file", bytes);

    // Old content shows whether the reader replaces the string on success and empties it on every
    // other result.
    std::string read = "stale";
    os::SetLastPlatformError(nullptr, 0);
    EXPECT_EQ(os::ReadWholeFile(Path("file"), c.bound, read), c.expected);
    EXPECT_EQ(read, c.expected == os::FileRead::Done ? bytes : std::string());
    // TooLarge is left out: it is the reader's own verdict, and no recorded platform error is
    // required for it.
    if (c.expected == os::FileRead::Missing || c.expected == os::FileRead::Failed) {
        EXPECT_NE(os::LastPlatformError().call, nullptr);
    }
}

// The bound is inclusive: 10 bytes with a bound of 10 are Done, 11 are TooLarge. The 100000-byte
// pair repeats this one-byte edge at a larger size.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWhole,
    ::testing::Values(ReadCase{"Empty", 0, 10, false, os::FileRead::Done},
                      ReadCase{"UpToTheBound", 10, 10, false, os::FileRead::Done},
                      ReadCase{"OneByteOverTheBound", 11, 10, false, os::FileRead::TooLarge},
                      ReadCase{"ManyReads", 100000, 100000, false, os::FileRead::Done},
                      ReadCase{"ManyReadsOverTheBound", 100000, 99999, false, os::FileRead::TooLarge},
                      ReadCase{"Missing", SIZE_MAX, 10, false, os::FileRead::Missing},
                      ReadCase{"Folder", SIZE_MAX, 10, true, os::FileRead::Failed}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

}  // namespace
