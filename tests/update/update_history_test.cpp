// The update history: records come back as they were written, texts of any
// bytes included, in file order; lines that hold no record are counted and
// left out; a history that cannot be written says so; the time and the
// file's digest are written as the history promises.
#include "update/update_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "support/sha256.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class UpdateHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brimlo-history-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        path = (folder / kHistoryFileName).string();
    }
    void TearDown() override { fs::remove_all(folder); }

    void AppendRaw(const std::string& bytes) const { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }
    std::string Bytes() const {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    void Append(const HistoryRecord& record) const {
        std::string warning = "left over";
        ASSERT_TRUE(AppendHistoryTo(path, record, warning)) << warning;
        EXPECT_EQ(warning, "");
    }

    fs::path folder;
    std::string path;
};

HistoryRecord Verified() {
    HistoryRecord record;
    record.time = "2026-12-19T03:04:05Z";
    record.location = "usb-1-2.3";
    record.serial = "SN0042";
    record.model = "Panel 7";
    record.oldVersion = "R123";
    record.newVersion = "R124";
    record.file = "/home/tech/fw/panel.tfw";
    record.fileSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    record.outcome = "verified";
    record.seconds = 12.345;
    return record;
}

// What a controller or a path may hold: quotes, backslashes, line breaks,
// a terminal escape, a zero byte, bytes above 0x7F.
HistoryRecord Hostile() {
    HistoryRecord record;
    record.time = "2026-12-19T04:00:00Z";
    record.action = HistoryAction::Verify;
    record.location = "\\\\?\\usb#vid_2a5c\"x";
    record.serial = "line\nbreak\r\tand\x1b[2J"s;
    record.model = "Caf\xE9 \xFF\x80"s;
    record.oldVersion = "R1\0 2"s;
    record.file = "C:\\fw\\\"odd\".tfw";
    record.outcome = "failed";
    return record;
}

void ExpectSame(const HistoryRecord& got, const HistoryRecord& want) {
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.action, want.action);
    EXPECT_EQ(got.location, want.location);
    EXPECT_EQ(got.serial, want.serial);
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.oldVersion, want.oldVersion);
    EXPECT_EQ(got.newVersion, want.newVersion);
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.fileSha256, want.fileSha256);
    EXPECT_EQ(got.outcome, want.outcome);
    EXPECT_DOUBLE_EQ(got.seconds, want.seconds);
}

TEST_F(UpdateHistoryTest, RecordsComeBackInOrderAroundLinesThatHoldNone) {
    Append(Verified());
    // A line cut off by a full disk, one of another program, a record of an
    // action this program does not know, and blank lines (not counted).
    AppendRaw("{\"time\":\"2026-12-19T03:10:00Z\",\"action\":\"upd\n");
    AppendRaw("[1,2,3]\n\n");
    AppendRaw("{\"time\":\"2026-12-19T03:11:00Z\",\"action\":\"erase\",\"seconds\":1}\r\n");
    AppendRaw("{\"time\":\"2026-12-19T03:12:00Z\",\"action\":\"update\",\"seconds\":\"1\"}\n");
    AppendRaw("{\"time\":\"2026-12-19T03:13:00Z\",\"action\":\"update\",\"seconds\":1,\"model\":\"\xC4\x80\"}\n");
    Append(Hostile());

    History history;
    std::string error;
    ASSERT_TRUE(ReadHistory(path, history, error)) << error;
    ASSERT_EQ(history.records.size(), 2u);
    ExpectSame(history.records[0], Verified());
    ExpectSame(history.records[1], Hostile());
    EXPECT_EQ(history.skippedLines, 5u);
}

TEST_F(UpdateHistoryTest, EachRecordIsOneLineOfUtf8WithoutControlBytes) {
    Append(Hostile());
    Append(Verified());
    const std::string bytes = Bytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
    EXPECT_EQ(bytes.back(), '\n');
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || byte >= 0x20) << "raw control byte " << int(byte);
    }
    const std::string first = bytes.substr(0, bytes.find('\n'));
    EXPECT_EQ(first, HistoryLine(Hostile()));
    EXPECT_NE(first.find("\"model\":\"Caf\xC3\xA9 \xC3\xBF\xC2\x80\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"newVersion\":null"), std::string::npos) << "an empty text is null: " << first;
    EXPECT_NE(first.find("\"action\":\"verify\""), std::string::npos) << first;
}

// A file name holding characters outside ASCII is written once as UTF-8 and
// reads back as itself; the backup's key stands after sha256 in the line of a
// run that saved one and nowhere else.
TEST_F(UpdateHistoryTest, FileNamesAreWrittenOnceAsUtf8AndTheBackupOnlyWhenSaved) {
    HistoryRecord saved = Verified();
    saved.file = "/home/Jos\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC/pr\xC3\xBC" "fung_\xC3\xB1.tfw"s;
    saved.backup = "/srv/backups/SN0042-20261219T030405Z.hex";
    Append(saved);
    Append(Verified());
    const std::string bytes = Bytes();
    const std::string first = bytes.substr(0, bytes.find('\n'));
    const std::string second = bytes.substr(first.size() + 1);
    EXPECT_NE(first.find("\"file\":\"" + saved.file + "\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"sha256\":\"" + saved.fileSha256 + "\",\"backup\":\"" + saved.backup + "\",\"notWritten\""),
              std::string::npos)
        << first;
    EXPECT_EQ(second.find("backup"), std::string::npos) << second;

    History history;
    std::string error;
    ASSERT_TRUE(ReadHistory(path, history, error)) << error;
    ASSERT_EQ(history.records.size(), 2u);
    ExpectSame(history.records[0], saved);
    EXPECT_EQ(history.records[0].backup, saved.backup);
    EXPECT_EQ(history.records[1].backup, "");
}

TEST_F(UpdateHistoryTest, MissingFileIsAnEmptyHistory) {
    History history;
    history.skippedLines = 9;
    std::string error;
    ASSERT_TRUE(ReadHistory(path, history, error)) << error;
    EXPECT_TRUE(history.records.empty());
    EXPECT_EQ(history.skippedLines, 0u);
}

TEST_F(UpdateHistoryTest, UnwritableHistoryIsAWarningNamingThePlace) {
    fs::create_directories(path);
    std::string warning;
    EXPECT_FALSE(AppendHistoryTo(path, Verified(), warning));
    EXPECT_NE(warning.find("the update history was not written: " + path + ": "), std::string::npos) << warning;
    EXPECT_FALSE(AppendHistoryTo("", Verified(), warning));
    EXPECT_EQ(warning, "the update history was not written: there is no state folder");

    History history;
    std::string error;
    EXPECT_FALSE(ReadHistory(path, history, error)) << "a folder is no history";
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(HistoryTime, IsUtcToTheSecond) {
    using namespace std::chrono;
    const struct {
        sys_time<milliseconds> when;
        const char* text;
    } cases[] = {
        {sys_days{1970y / January / 1}, "1970-01-01T00:00:00Z"},
        {sys_days{2026y / December / 19} + 3h + 4min + 5s + 999ms, "2026-12-19T03:04:05Z"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(HistoryTime(time_point_cast<system_clock::duration>(c.when)), c.text);
}

TEST_F(UpdateHistoryTest, FileSha256IsTheDigestOfTheFilesBytes) {
    const std::string file = (folder / "firmware.tfw").string();
    // More than one read's worth, so that the digest runs over several.
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(file, std::ios::binary) << "abc";
    EXPECT_EQ(FileSha256(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(FileSha256(file), Sha256Hex(bytes));
    EXPECT_EQ(FileSha256((folder / "missing.tfw").string()), "");
    EXPECT_EQ(FileSha256(folder.string()), "") << "a folder has no digest";
}

}  // namespace
