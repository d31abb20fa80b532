// The per-controller update engine on a site and a clock of the test's own,
// with the simulated controller in download mode as the bootloader: which
// step ends the update and what the result says of it, what the observer
// hears and in which order, that the firmware is asked for only after the
// open, and that nothing is erased before a backup was saved.
#include "update/controller_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "hex_fixtures.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"

namespace {

constexpr uint16_t kVendorId = 0x2A5C;
constexpr const char* kMissingPath = "/no/such/bootloader";

// One application region of 256 bytes; the link carries every report at once.
sim::SimConfig SmallController() {
    sim::SimConfig config;
    config.family = 1;
    config.packetSize = 58;
    config.regions = {{1, 0x0000, 0x0100}};
    config.reportUs = 0;
    return config;
}

Bytes Pattern() {
    Bytes bytes(0x40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x30 + i);
    return bytes;
}

// The file as it passed its check: 64 bytes at the region's start.
std::shared_ptr<const CheckedFirmware> PassedFirmware() {
    auto firmware = std::make_shared<CheckedFirmware>();
    firmware->name = "engine.tfw";
    const Bytes bytes = Pattern();
    firmware->text = Data(0x0000, Bytes(bytes.begin(), bytes.begin() + 32)) +
                     Data(0x0020, Bytes(bytes.begin() + 32, bytes.end())) + kEof;
    return firmware;
}

std::shared_ptr<const CheckedFirmware> FailedFirmware() {
    auto firmware = std::make_shared<CheckedFirmware>();
    firmware->name = "damaged.tfw";
    firmware->check.fault = FirmwareFault::NotDecodable;
    return firmware;
}

// Counts per look and paths per open try, each list's last value repeating.
class FakeSite : public BootloaderSite {
public:
    size_t CountThere() override { return counts[std::min(looks++, counts.size() - 1)]; }
    std::string PathToOpen() override { return paths[std::min(tries++, paths.size() - 1)]; }

    std::vector<size_t> counts{1};
    std::vector<std::string> paths;
    size_t looks = 0;
    size_t tries = 0;
};

// Everything it hears, as one list of names in order.
class RecordingObserver : public UpdateObserver {
public:
    void OnStage(UpdateStage stage) override {
        static const char* const names[] = {"awaiting", "opened", "mapped", "backing up"};
        heard.push_back(names[static_cast<int>(stage)]);
    }
    void OnBootStep(BootStep step) override {
        static const char* const names[] = {"query", "program", "verify"};
        heard.push_back(names[static_cast<int>(step)]);
    }
    void OnFailedOpen(const std::string& error) override {
        heard.push_back("failed open");
        errors.push_back(error);
    }

    std::vector<std::string> heard;
    std::vector<std::string> errors;
};

class ControllerUpdateTest : public ::testing::Test {
protected:
    ControllerUpdateTest()
        : controller(bus.AddController(SmallController(), kVendorId)),
          host(bus),
          bootloader(host.Bootloader(controller)) {
        controller.PlugIn(sim::SimMode::Download);
        site.paths = {BootloaderPath()};
        inputs.site = &site;
        inputs.sightingWait = LookWait{.pauseMs = 50, .forMs = 1000};
        inputs.openTries = OpenTries{.attempts = 3, .pauseMs = 500};
        inputs.clock = &clock;
        inputs.stop = &stop;
        inputs.firmware = [this] {
            observer.heard.push_back("firmware asked");
            return firmware;
        };
        inputs.observer = &observer;
    }
    ~ControllerUpdateTest() override {
        if (job) CloseJob(*job);
    }

    std::string BootloaderPath() const { return controller.HidPath(sim::SimMode::Download); }

    // Runs the engine on a new job; the job stays for a look afterwards.
    UpdateResult Run(bool reachOnly = false) {
        if (job) CloseJob(*job);
        job.emplace();
        ControllerUpdate update(*job, inputs);
        return reachOnly ? update.Reach() : update.Run();
    }

    sim::SimBus bus;
    sim::SimController& controller;
    sim::SimDeviceHost host;
    sim::SimBootloader& bootloader;
    FakeSite site;
    FakeClock clock;
    RecordingObserver observer;
    std::atomic<bool> stop{false};
    std::shared_ptr<const CheckedFirmware> firmware = PassedFirmware();
    UpdateInputs inputs;
    std::optional<DownloadJob> job;
};

using Heard = std::vector<std::string>;

TEST_F(ControllerUpdateTest, SightingEndsWithOneSeveralNoneOrAStop) {
    struct Case {
        const char* name;
        std::vector<size_t> counts;
        uint32_t stopAfterPauses;
        UpdateEnd end;
        size_t bootloaders;
        size_t openTries;
    } const cases[] = {
        {"one after two looks", {0, 0, 1}, 0, UpdateEnd::Verified, 1, 1},
        {"none within the wait", {0}, 0, UpdateEnd::NoBootloader, 0, 0},
        {"two at the site", {0, 2}, 0, UpdateEnd::SeveralBootloaders, 2, 0},
        {"stopped while waiting", {0}, 4, UpdateEnd::StoppedWaiting, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSite caseSite;
        caseSite.counts = c.counts;
        caseSite.paths = {BootloaderPath()};
        FakeClock caseClock;
        caseClock.stopAfterPauses = c.stopAfterPauses;
        inputs.site = &caseSite;
        inputs.clock = &caseClock;
        const UpdateResult result = Run();
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.bootloaders, c.bootloaders);
        EXPECT_EQ(caseSite.tries, c.openTries);
    }
    // Only the update that saw one bootloader talked to it.
    EXPECT_EQ(bootloader.Counts().erases, 1u);
}

TEST_F(ControllerUpdateTest, OpenTriesAskTheSiteEachTimeAndTellEveryFailure) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        uint32_t stopAfterPauses;
        UpdateEnd end;
        size_t failedTries;
        bool openedTheBootloader;
    } const cases[] = {
        {"fails every try", {kMissingPath}, 0, UpdateEnd::OpenFailed, 3, false},
        {"opens on the third", {"", kMissingPath, "sim"}, 0, UpdateEnd::Verified, 2, true},
        {"stopped between tries", {kMissingPath}, 1, UpdateEnd::StoppedOpening, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.paths = c.paths;
        std::replace(site.paths.begin(), site.paths.end(), std::string("sim"), BootloaderPath());
        site.tries = 0;
        FakeClock caseClock;
        caseClock.stopAfterPauses = c.stopAfterPauses;
        inputs.clock = &caseClock;
        observer = RecordingObserver{};
        const UpdateResult result = Run();
        EXPECT_EQ(result.end, c.end);
        ASSERT_EQ(observer.errors.size(), c.failedTries);
        for (const std::string& error : observer.errors) EXPECT_FALSE(error.empty());
        EXPECT_EQ(result.path, c.openedTheBootloader ? BootloaderPath() : std::string(kMissingPath));
        // The firmware is asked for only once a bootloader opened.
        EXPECT_EQ(std::count(observer.heard.begin(), observer.heard.end(), "firmware asked"),
                  c.openedTheBootloader ? 1 : 0);
        if (!c.openedTheBootloader) {
            EXPECT_EQ(result.openError, observer.errors.back());
        }
    }
}

TEST_F(ControllerUpdateTest, FirmwareThatCannotBeMappedEndsBeforeTheConversation) {
    struct Case {
        const char* name;
        std::shared_ptr<const CheckedFirmware> given;
        UpdateEnd end;
        FirmwareFault fault;
    } const cases[] = {
        {"the provider gives none", nullptr, UpdateEnd::NoFirmware, FirmwareFault::None},
        {"a file that failed its check", FailedFirmware(), UpdateEnd::MappingRefused, FirmwareFault::NotDecodable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        firmware = c.given;
        observer = RecordingObserver{};
        const UpdateResult result = Run();
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.check.fault, c.fault);
        EXPECT_EQ(observer.heard, (Heard{"awaiting", "opened", "firmware asked"}));
    }
    EXPECT_EQ(bootloader.Counts().reportsTaken, 0u);
}

TEST_F(ControllerUpdateTest, VerifiedUpdateProgramsTheMemoryAndSavesNoBackupUnasked) {
    const UpdateResult result = Run();
    EXPECT_EQ(result.end, UpdateEnd::Verified);
    EXPECT_EQ(result.fault, JobFault::None);
    EXPECT_EQ(result.firmware, firmware);
    EXPECT_TRUE(result.backup.path.empty());
    EXPECT_EQ(observer.heard,
              (Heard{"awaiting", "opened", "firmware asked", "mapped", "query", "program", "verify"}));
    const Bytes pattern = Pattern();
    const std::vector<std::vector<uint8_t>> memory = bootloader.Memory();
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), memory[0].begin()));
}

TEST_F(ControllerUpdateTest, BackupIsSavedBetweenTheQueryAndTheErase) {
    const std::filesystem::path folder = TestFilePath("backups");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string openedPath;
    inputs.backup = [&](const std::string& path) {
        openedPath = path;
        return BackupTarget{folder.string(), "PANEL-1", "sim-1"};
    };
    const UpdateResult result = Run();
    EXPECT_EQ(result.end, UpdateEnd::Verified);
    EXPECT_EQ(openedPath, BootloaderPath());
    EXPECT_TRUE(std::filesystem::is_regular_file(result.backup.path)) << result.backup.path;
    EXPECT_EQ(observer.heard, (Heard{"awaiting", "opened", "firmware asked", "mapped", "query", "backing up",
                                     "program", "verify"}));
    std::filesystem::remove_all(folder);
}

TEST_F(ControllerUpdateTest, BackupThatCannotBeSavedLeavesTheMemoryUnerased) {
    const std::vector<std::vector<uint8_t>> before = bootloader.Memory();
    inputs.backup = [](const std::string&) {
        return BackupTarget{"/no/such/folder", "PANEL-1", "sim-1"};
    };
    const UpdateResult result = Run();
    EXPECT_EQ(result.end, UpdateEnd::BackupFailed);
    EXPECT_NE(result.backup.error.find("nothing was erased"), std::string::npos) << result.backup.error;
    EXPECT_EQ(result.fault, JobFault::None);
    EXPECT_EQ(bootloader.Counts().erases, 0u);
    EXPECT_EQ(bootloader.Memory(), before);
    EXPECT_EQ(observer.heard.back(), "backing up");
}

TEST_F(ControllerUpdateTest, StopDuringTheConversationIsTheJobsFault) {
    // The stop flag is raised as programming begins; the clock never stops.
    struct StopAtProgram : RecordingObserver {
        std::atomic<bool>* stop = nullptr;
        void OnBootStep(BootStep step) override {
            if (step == BootStep::Program) *stop = true;
        }
    } stopper;
    stopper.stop = &stop;
    inputs.observer = &stopper;
    const UpdateResult result = Run();
    EXPECT_EQ(result.end, UpdateEnd::JobFailed);
    EXPECT_EQ(result.fault, JobFault::Stopped);
}

TEST_F(ControllerUpdateTest, ReachStopsOnceMappedAndSendsNothingButTheOpen) {
    const UpdateResult result = Run(true);
    EXPECT_EQ(result.end, UpdateEnd::Mapped);
    EXPECT_EQ(job->state, JobFileChecked);
    EXPECT_EQ(bootloader.Counts().reportsTaken, 0u);
    EXPECT_EQ(observer.heard, (Heard{"awaiting", "opened", "firmware asked", "mapped"}));
}

}  // namespace
