// Line mode's pending file: one entry per location, read back when
// recorded, the file gone with its last entry, texts that would change other
// entries refused, damaged files refused, and threads of one run recording
// side by side without losing each other's entries.
#include "update/line_pending.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class LinePendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brimlo-line-pending-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string PathOf() const { return (folder / kLinePendingFileName).string(); }
    void LeaveInFile(const std::string& text) { std::ofstream(PathOf(), std::ios::binary | std::ios::trunc) << text; }
    LinePendingEntries Read(LinePendingFile& file) {
        LinePendingEntries entries;
        EXPECT_TRUE(file.Read(entries, reason)) << reason;
        return entries;
    }
    std::map<std::string, std::string> Entries(LinePendingFile& file) { return PendingFirmwareByLocation(Read(file)); }

    fs::path folder;
    std::string reason;
};

TEST_F(LinePendingTest, EntriesAreKeptPerLocationAndTheFileGoesWithTheLast) {
    LinePendingFile file(PathOf());
    EXPECT_TRUE(Entries(file).empty()) << "no file: nothing pending";
    ASSERT_TRUE(file.Record("sim-1", "/fw/panel_15_x_R124.tfw", reason)) << reason;
    ASSERT_TRUE(file.Record("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", "C:\\fw\\a b.tfw", reason)) << reason;
    ASSERT_TRUE(file.Record("sim-1", "/fw/other.tfw", reason)) << reason;
    EXPECT_EQ(Entries(file), (std::map<std::string, std::string>{
                                 {"sim-1", "/fw/other.tfw"},
                                 {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", "C:\\fw\\a b.tfw"}}));
    ASSERT_TRUE(file.Remove("sim-1", reason)) << reason;
    ASSERT_TRUE(file.Remove("sim-9", reason)) << "nothing pending there is no error";
    EXPECT_EQ(Entries(file).size(), 1u);
    ASSERT_TRUE(file.Remove("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)", reason)) << reason;
    EXPECT_FALSE(fs::exists(PathOf()));
}

TEST_F(LinePendingTest, TextsThatWouldChangeOtherEntriesAreRefused) {
    LinePendingFile file(PathOf());
    ASSERT_TRUE(file.Record("sim-1", "/fw/a.tfw", reason)) << reason;
    const struct {
        const char* name;
        PendingEntry entry;
    } cases[] = {
        {"a line break in the path", {"sim-2", "/fw/a.tfw\r\n[sim-1]\r\nTfw=/evil.tfw"}},
        {"a line break in the location", {"sim-2]\r\n[sim-1", "/fw/a.tfw"}},
        {"a bracket in the location", {"sim]2", "/fw/a.tfw"}},
        {"a blank at the end of the path", {"sim-2", "/fw/a.tfw "}},
        {"an empty location", {"", "/fw/a.tfw"}},
        {"an empty path", {"sim-2", ""}},
        {"a line break in the serial number", {"sim-2", "/fw/a.tfw", "P\r\n[sim-1]\r\nTfw=/evil.tfw"}},
        {"a control character in the model", {"sim-2", "/fw/a.tfw", "PANEL-2", "15\x01"}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(file.Record(c.entry, reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    EXPECT_EQ(Entries(file), (std::map<std::string, std::string>{{"sim-1", "/fw/a.tfw"}}));
}

TEST_F(LinePendingTest, FilesOfAnotherFormAreRefusedAndNeverRewritten) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"an entry before any section", "Tfw=/fw/a.tfw\r\n"},
        {"a line that is no entry", "[sim-1]\r\nTfw /fw/a.tfw\r\n"},
        {"a section twice", "[sim-1]\r\nTfw=/a.tfw\r\n[sim-1]\r\nTfw=/b.tfw\r\n"},
        {"a section without its bracket", "[sim-1\r\nTfw=/a.tfw\r\n"},
    };
    for (const auto& c : cases) {
        LeaveInFile(c.text);
        LinePendingFile file(PathOf());
        LinePendingEntries entries;
        EXPECT_FALSE(file.Read(entries, reason)) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
        EXPECT_FALSE(file.Record("sim-2", "/fw/b.tfw", reason)) << c.name;
        std::ifstream in(PathOf(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text) << c.name;
    }
}

TEST_F(LinePendingTest, FileWrittenByHandIsRead) {
    LeaveInFile("; kept by the station\n[ 1-2.3 ]\ntfw = /fw/a.tfw\nOther=1\n[1-4]\n\n[1-5]\nTfw=\n");
    LinePendingFile file(PathOf());
    EXPECT_EQ(Entries(file), (std::map<std::string, std::string>{{"1-2.3", "/fw/a.tfw"}}))
        << "sections without a file name nothing to take up";
}

TEST_F(LinePendingTest, AnEntryNamesItsControllerAndATakeUpInDownloadModeKeepsTheName) {
    LinePendingFile file(PathOf());
    ASSERT_TRUE(file.Record({"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, reason)) << reason;
    ASSERT_TRUE(file.Record({"sim-2", "/fw/a.tfw"}, reason)) << "a controller without serial or model" << reason;
    // The take-up of sim-1 in download mode shows neither.
    ASSERT_TRUE(file.Record({"sim-1", "/fw/b.tfw"}, reason)) << reason;
    EXPECT_EQ(Read(file), (LinePendingEntries{{"sim-1", {"sim-1", "/fw/b.tfw", "PANEL-1", "15"}},
                                              {"sim-2", {"sim-2", "/fw/a.tfw"}}}));
    std::ifstream in(PathOf(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "[sim-1]\r\nTfw=/fw/b.tfw\r\nSerial=PANEL-1\r\nModel=15\r\n[sim-2]\r\nTfw=/fw/a.tfw\r\n");
    // An older program's entry, by hand: no serial, no model.
    LeaveInFile("[sim-3]\nTfw=/fw/c.tfw\n[sim-4]\nmodel=21\nTFW=/fw/d.tfw\n");
    EXPECT_EQ(Read(file), (LinePendingEntries{{"sim-3", {"sim-3", "/fw/c.tfw"}}, {"sim-4", {"sim-4", "/fw/d.tfw", "", "21"}}}));
}

TEST_F(LinePendingTest, ThreadsOfOneRunRecordAndRemoveWithoutLosingEntries) {
    LinePendingFile file(PathOf());
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&file, &failures, i] {
            std::string why;
            const std::string location = "sim-" + std::to_string(i + 1);
            for (int round = 0; round < 20; ++round) {
                if (!file.Record(location, "/fw/" + std::to_string(round) + ".tfw", why)) ++failures[i];
                if (round % 2 == 0 && !file.Remove(location, why)) ++failures[i];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::map<std::string, std::string> entries = Entries(file);
    ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads));
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(failures[i], 0) << i;
        EXPECT_EQ(entries.at("sim-" + std::to_string(i + 1)), "/fw/19.tfw");
    }
}

}  // namespace
