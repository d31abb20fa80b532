// The internet update: the handler's messages and progress for each result
// code, the update check's refusals and its question, and whole internet
// updates against a real FTP server on 127.0.0.1 (ftp_test_server.py runs
// this program with the server's port, user, password and folder) up to the
// preparation thread, which takes the downloaded file as a local one, and
// judges it by the signature the server has beside it once a key is known.
#include "shell/internet_update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "shell/run_trust.h"
#include "shell/settings_file.h"
#include "shell/status_log.h"
#include "shell/update_control.h"
#include "device_link_fixture.h"
#include "internet/ftp_settings.h"
#include "os/thread.h"
#include "recording_window.h"

namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    CopyShellText(field, N, text);
}

class InternetUpdateTest : public DeviceLinkFixture {
protected:
    void SetUp() override {
        DeviceLinkFixture::SetUp();
        ClearStatus();
        SetMainWindow(&window);
        SetFirmwareSourceCallback(TakeFirmwareSourceResult);
        FtpClient().files.count = 0;
    }
    void TearDown() override {
        SetMainWindow(nullptr);
        DeviceLinkFixture::TearDown();
    }

    // The controller behind the vendor driver, as the manager publishes it:
    // its identity in the manager's own record and in the block.
    void PublishIdentity(int32_t productId, uint32_t flags, const std::string& product, const std::string& version) {
        Publish(productId, flags);
        published.SetIdentity("TAVIK CO,. LTD", product, version);
        SetText(State().product, product);
        SetText(State().version, version);
    }
    void PublishPipeController(const std::string& product, const std::string& version) {
        PublishIdentity(kPipeProductId, 0, product, version);
    }

    void List(const std::vector<std::string>& names) {
        OCVect<SFtpFileList>& files = FtpClient().files;
        files.count = 0;
        ASSERT_NE(files.Reserve(static_cast<uint32_t>(names.size())), nullptr);
        for (const std::string& name : names) {
            SFtpFileList entry{};
            SetText(entry.name, name);
            entry.size = 100;
            files.data[files.count++] = entry;
        }
    }

    RecordingWindow window;
};

struct FailureCode {
    const char* name;
    int32_t code;
    const char* message;
};

class FtpFailure : public InternetUpdateTest, public ::testing::WithParamInterface<FailureCode> {};

TEST_P(FtpFailure, HandsTheUpdateBackWithItsMessage) {
    OverallProgress = kProgressFtpListed;
    CFtpClient client;
    client.result = GetParam().code;
    EXPECT_EQ(OnFtpEvent(&client), 0);
    EXPECT_EQ(TheStatusLog().Text(), GetParam().message);
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
}

INSTANTIATE_TEST_SUITE_P(Codes, FtpFailure,
                         ::testing::Values(FailureCode{"InternetFailed", 701, " Failed to open the Internet.\r\n"},
                                           FailureCode{"ConnectFailed", 702, " Fail to connect Internet server.\r\n"},
                                           FailureCode{"DirectoryFailed", 703, " Fail to move the directory.\r\n"},
                                           FailureCode{"NoFiles", 704, " Server does not exist\r\n"},
                                           FailureCode{"RemoteOpenFailed", 706, " Failed to open ftp file.\r\n"},
                                           FailureCode{"TransferFailed", 707, " Fails download file.\r\n"},
                                           FailureCode{"Stopped", 710, " Canceled.\r\n"}),
                         [](const testing::TestParamInfo<FailureCode>& param) { return std::string(param.param.name); });

TEST_F(InternetUpdateTest, ConnectionAndBlocksOnlyMoveTheProgress) {
    CFtpClient client;
    client.result = kFtpConnected;
    OnFtpEvent(&client);
    client.result = kFtpBlockWritten;
    OnFtpEvent(&client);
    client.result = 0;
    OnFtpEvent(&client);
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{10}));
    EXPECT_EQ(TheStatusLog().Text(), "");
    EXPECT_FALSE(window.Enabled(kUpdateStartButton));
}

struct CheckRefusal {
    const char* name;
    int32_t productId;
    uint32_t flags;
    const char* product;
    const char* version;
    const char* listed;  // the one file on the server
    const char* message;
};

class UpdateCheckRefusal : public InternetUpdateTest, public ::testing::WithParamInterface<CheckRefusal> {};

TEST_P(UpdateCheckRefusal, EndsWithItsMessage) {
    const CheckRefusal& c = GetParam();
    PublishIdentity(c.productId, c.flags, c.product, c.version);
    List({c.listed});
    EXPECT_EQ(CheckInternetUpdate(), 0);
    EXPECT_EQ(TheStatusLog().Text(), c.message);
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_TRUE(window.Questions().empty());
    EXPECT_EQ(SelectedFirmwarePath.Get(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckRefusal,
    ::testing::Values(
        CheckRefusal{"NoDevice", 0, 0, "Brimlo Panel 42", "R105", "TP_42_A_R110.tfw", " No Touchscreen found.\r\n"},
        CheckRefusal{"HidController", 0x0103, kDeviceFlagHidCurrent, "Brimlo Panel 42", "R105", "TP_42_A_R110.tfw",
                     " No Touchscreen found.\r\n"},
        CheckRefusal{"ProductWithoutBlank", kPipeProductId, 0, "Panel42", "R105", "TP_42_A_R110.tfw",
                     " No Touchscreen found.\r\n"},
        CheckRefusal{"SameVersion", kPipeProductId, 0, "Brimlo Panel 42", "R110", "TP_42_A_R110.tfw",
                     " Already latest Touchscreen.\r\n"},
        CheckRefusal{"OtherModel", kPipeProductId, 0, "Brimlo Panel 42", "R105", "TP_420_A_R110.tfw",
                     " Already latest Touchscreen.\r\n"},
        CheckRefusal{"OtherVersionPair", kPipeProductId, 0, "Brimlo Panel 42", "R105", "TP_42_A_R210.tfw",
                     " Already latest Touchscreen.\r\n"}),
    [](const testing::TestParamInfo<CheckRefusal>& param) { return std::string(param.param.name); });

// The block's texts may have been planted by any process: the choice
// compares the identity the manager itself read from the device.
TEST_F(InternetUpdateTest, PlantedIdentityTextsChooseNothing) {
    PublishPipeController("Brimlo Panel 42", "R110");
    SetText(State().product, "Brimlo Panel 55");
    SetText(State().version, "R105");
    List({"TP_55_A_R190.tfw", "TP_42_A_R111.tfw"});
    // No server is set up here: the download that starts fails at once.
    CheckInternetUpdate();
    EXPECT_STREQ(ChosenRemoteFile, "TP_42_A_R111.tfw");
    FtpClient().keepGoing = 0;
    for (int i = 0; i < 500 && RunningFtpThreads() != 0; ++i) os::SleepMs(10);
}

// The source hands its results to the callback it was given and starts
// nothing of the update control itself.
std::vector<SourceResult> handedBack;
void RecordSourceResult(SourceResult result) { handedBack.push_back(result); }

TEST_F(InternetUpdateTest, ResultsGoToTheCallbackItWasGiven) {
    handedBack.clear();
    SetFirmwareSourceCallback(RecordSourceResult);
    CFtpClient client;
    client.result = kFtpDownloaded;
    OnFtpEvent(&client);
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{35}));
    EXPECT_EQ(RunningUpdateThreads(), 0) << "no preparation thread of its own";
    PublishPipeController("Brimlo Panel 32 (wide)", "R105");
    window.AnswerYesNo(true);
    EXPECT_EQ(CheckInternetUpdate(), 1);
    EXPECT_TRUE(window.Asked().empty()) << "the control asks for the file, not the source";
    EXPECT_EQ(handedBack, (std::vector<SourceResult>{SourceResult::Downloaded, SourceResult::LocalFileWanted}));
}

TEST_F(InternetUpdateTest, ProductWithoutModelAsksAndNoCancels) {
    // Cut at the parenthesis the product ends in a blank: no model.
    PublishPipeController("Brimlo Panel 32 (wide)", "R105");
    List({"TP_32_A_R110.tfw"});
    window.AnswerYesNo(false);
    EXPECT_EQ(CheckInternetUpdate(), 0);
    EXPECT_EQ(window.Questions(), (std::vector<std::string>{kQuestionNoModel}));
    EXPECT_EQ(TheStatusLog().Text(), " Canceled.\r\n");
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_TRUE(window.Asked().empty());
}

TEST_F(InternetUpdateTest, ProductWithoutModelAsksAndYesOffersALocalFile) {
    PublishPipeController("Brimlo Panel 32 (wide)", "R105");
    window.AnswerYesNo(true);
    window.Answer("");
    EXPECT_EQ(CheckInternetUpdate(), 1);
    EXPECT_EQ(window.Asked().size(), 1u);
    EXPECT_EQ(TheStatusLog().Text(), " Select update file.\r\n Cancel openfile dialog.\r\n");
}

// Whole internet updates: the firmware folder of the test server, the
// server settings in the store the test environment points at, and the
// update started as the button starts it.
class InternetFlowTest : public InternetUpdateTest {
protected:
    void SetUp() override {
        InternetUpdateTest::SetUp();
        ASSERT_NE(Environment("BRIMLO_TEST_FTP_PORT"), "") << "run through ftp_test_server.py";
        serverFolder = fs::path(Environment("BRIMLO_TEST_FTP_ROOT")) / "TavikHIDFW";
        fs::remove_all(serverFolder);
        fs::create_directories(serverFolder);
        // Brimlo.ini, and so the downloads, in a folder of this run's own.
        downloads = fs::temp_directory_path() / ("brimlo-internet-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(downloads);
        SettingsFilePath.Set((downloads / kSettingsFileName).string());
        SaveSettings(Environment("BRIMLO_TEST_FTP_PASSWORD"));
        UseInternet = 1;
        UseLocalFile = 0;
        // The pipe request then has nowhere to go: the preparation thread
        // shows how far the downloaded file came.
        DownloadDevicePath.Set("/no/such/device");
        PublishPipeController("Brimlo Panel 42", "R105");
        // No key known, as on a machine that set none up; the warning the
        // command line would show is recorded.
        warnings.clear();
        SetRunTrust(FirmwareTrust{}, [](const std::string& line) { warnings.emplace_back(line); });
    }
    void TearDown() override {
        InternetUpdateTest::TearDown();
        fs::remove_all(downloads);
    }

    void SaveSettings(const std::string& password) {
        FtpSettings settings;
        settings.server = "127.0.0.1";
        settings.port = static_cast<uint16_t>(std::atoi(Environment("BRIMLO_TEST_FTP_PORT").c_str()));
        settings.userName = Environment("BRIMLO_TEST_FTP_USER");
        settings.password = password;
        std::string error;
        ASSERT_TRUE(SaveFtpSettings(settings, error)) << error;
    }

    void Serve(const std::string& name, const std::string& bytes) { WriteFile(serverFolder / name, bytes); }

    // Presses "Update Start" and waits until the update is handed back and
    // every thread it started has ended.
    void RunUpdate() {
        OnUpdateStart(window);
        for (int i = 0; i < 6000; ++i) {
            if (window.Enabled(kUpdateStartButton) && RunningFtpThreads() == 0 && RunningUpdateThreads() == 0) return;
            os::SleepMs(10);
        }
        FAIL() << "the update was not handed back; log: " << TheStatusLog().Text();
    }

    fs::path serverFolder;
    fs::path downloads;
    static inline std::vector<std::string> warnings;
};

TEST_F(InternetFlowTest, NewestMatchingFileIsDownloadedAndPrepared) {
    const std::string firmware = ReadFile(std::string(BRIMLO_TEST_DATA) + "/demo-family2.tfw");
    ASSERT_FALSE(firmware.empty());
    Serve("TP_042_A_R104.tfw", "older");
    Serve("TP_42_A_R110.tfw", firmware);
    Serve("TP_42_A_R106.tfw", "older");
    Serve("TP_420_A_R190.tfw", "another model");
    Serve("TP_42_A_R250.tfw", "another version pair");
    RunUpdate();

    EXPECT_EQ(TheStatusLog().Text(),
              " Touchscreen update start.\r\n Ready to update file.\r\n Touchscreen update is ready.\r\n Fail to update "
              "Touchscreen. Please, Retry again.\r\n");
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{0, 5, 10, 20, 35, 50, 0}));
    EXPECT_STREQ(ChosenRemoteFile, "TP_42_A_R110.tfw");
    EXPECT_EQ(SelectedFirmwarePath.Get(), (downloads / "TP_42_A_R110.tfw").string());
    EXPECT_EQ(ReadFile(SelectedFirmwarePath.Get()), firmware);
    EXPECT_EQ(warnings, (std::vector<std::string>{"not signed: no trusted key"}));
    // Recorded for the bootloader like a local file.
    ForgetPendingFirmware();
    EXPECT_EQ(ReadPendingFirmware(), (downloads / "TP_42_A_R110.tfw").string());
}

TEST_F(InternetFlowTest, DamagedFileFromTheServerIsRefusedBeforeTheController) {
    Serve("TP_42_A_R110.tfw", "not a firmware file");
    RunUpdate();

    EXPECT_EQ(TheStatusLog().Text(), " Touchscreen update start.\r\n Fail to check the update file.\r\n");
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{0, 5, 10, 20, 35, 0}));
    EXPECT_FALSE(fs::exists(SettingsFilePath.Get()));
    EXPECT_FALSE(fs::exists(downloads / "TP_42_A_R110.tfw")) << "the refused download was left behind";
}

TEST_F(InternetFlowTest, NoNewerFileEndsTheUpdateAndDownloadsNothing) {
    Serve("TP_42_A_R104.tfw", "older");
    RunUpdate();

    EXPECT_EQ(TheStatusLog().Text(), " Touchscreen update start.\r\n Already latest Touchscreen.\r\n");
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{0, 5, 10, 20, 0}));
    EXPECT_FALSE(fs::exists(downloads / "TP_42_A_R104.tfw"));
}

TEST_F(InternetFlowTest, EmptyFolderAndRejectedLoginEndWithTheirMessages) {
    RunUpdate();
    EXPECT_EQ(TheStatusLog().Text(), " Touchscreen update start.\r\n Server does not exist\r\n");

    SaveSettings("wrong password");
    ClearStatus();
    RunUpdate();
    EXPECT_EQ(TheStatusLog().Text(), " Touchscreen update start.\r\n Fail to connect Internet server.\r\n");
}

std::string SignatureFixture(const std::string& name) {
    const std::string text = ReadFile(fs::path(BRIMLO_INTERNET_SIGNATURES) / name);
    EXPECT_FALSE(text.empty()) << name << " missing: the fixture step makes it";
    return text;
}

// With the maker's key known: the server's firmware is the test data's
// demo-family2.tfw, served as "TP_42_A_R110.tfw" for a controller "Brimlo
// Panel 42" at R105, with what the server has beside it.
class SignedInternetFlowTest : public InternetFlowTest {
protected:
    void SetUp() override {
        InternetFlowTest::SetUp();
        firmware = ReadFile(std::string(BRIMLO_TEST_DATA) + "/demo-family2.tfw");
        ASSERT_FALSE(firmware.empty());
        KeySources sources;
        sources.builtIn = false;
        sources.machine = {};
        sources.commandLineFiles = {(fs::path(BRIMLO_INTERNET_SIGNATURES) / "maker.pub").string()};
        auto ring = std::make_shared<KeyRing>();
        std::string error;
        ASSERT_TRUE(LoadKeyRing(sources, *ring, error)) << error;
        ASSERT_TRUE(ring->KnowsKeys());
        SetRunTrust(FirmwareTrust{std::move(ring)}, [](const std::string& line) { warnings.emplace_back(line); });
    }

    static constexpr const char* kName = "TP_42_A_R110.tfw";
    static constexpr const char* kStarted = " Touchscreen update start.\r\n";
    static constexpr const char* kRefused = " Fail to check the update file.\r\n";
    std::string firmware;
};

TEST_F(SignedInternetFlowTest, GoodSignatureIsShownAndTheFileGoesOn) {
    Serve(kName, firmware);
    Serve(std::string(kName) + ".minisig", SignatureFixture("good-R110.minisig"));
    RunUpdate();

    const std::string log = TheStatusLog().Text();
    // One signature line, under the flow's " Ready to update file." as for
    // a local file.
    ASSERT_EQ(log.rfind(std::string(kStarted) + " Ready to update file.\r\n signature: good, key ", 0), 0u) << log;
    EXPECT_NE(log.find(" (model 42, version R110)\r\n Touchscreen update is ready.\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(" signature:"), log.rfind(" signature:")) << log;
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{0, 5, 10, 20, 35, 50, 0}));
    EXPECT_EQ(ReadFile(downloads / kName), firmware);
    // Beside the download, for a take-up by a later run.
    EXPECT_EQ(ReadFile(downloads / (std::string(kName) + ".minisig")), SignatureFixture("good-R110.minisig"));
    EXPECT_TRUE(warnings.empty());
}

// A file that must not be flashed: the flow's own message, after the reason,
// and the download removed before anything reached the controller.
struct ServedSignature {
    const char* label;
    std::string (*signature)();  // what the server has beside the file; null: nothing
    const char* reason;          // part of the reason's line
};

std::string EditedComment() {
    std::string text = SignatureFixture("good-R110.minisig");
    const size_t at = text.find("version=R110");
    if (at != std::string::npos) text.replace(at, 12, "version=R190");
    return text;
}

class SignedDownloadRefused : public SignedInternetFlowTest, public ::testing::WithParamInterface<ServedSignature> {};

TEST_P(SignedDownloadRefused, NothingReachesTheController) {
    Serve(kName, firmware);
    if (GetParam().signature != nullptr) Serve(std::string(kName) + ".minisig", GetParam().signature());
    RunUpdate();

    const std::string log = TheStatusLog().Text();
    ASSERT_EQ(log.rfind(std::string(kStarted) + " refused: ", 0), 0u) << log;
    EXPECT_NE(log.find(GetParam().reason), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - std::string(kRefused).size()), kRefused) << log;
    EXPECT_EQ(log.find(" Ready to update file."), std::string::npos) << log;
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{0, 5, 10, 20, 35, 0}));
    EXPECT_FALSE(fs::exists(SettingsFilePath.Get()));
    EXPECT_FALSE(fs::exists(downloads / kName)) << "the refused download was left behind";
    EXPECT_FALSE(fs::exists(downloads / (std::string(kName) + ".minisig")));
}

INSTANTIATE_TEST_SUITE_P(
    Served, SignedDownloadRefused,
    ::testing::Values(
        ServedSignature{"Missing", nullptr, "from the internet is not signed"},
        ServedSignature{"UnknownKey", [] { return SignatureFixture("unknown-key.minisig"); }, "which is not trusted"},
        ServedSignature{"CommentEdited", EditedComment, "(edited?)"},
        ServedSignature{"NotASignature", [] { return std::string("untrusted comment: x\nnot base64 at all\n"); },
                        "signature of TP_42_A_R110.tfw: "},
        ServedSignature{"SignedVersionIsNotTheNames", [] { return SignatureFixture("version-differs.minisig"); },
                        "signed as version R109, but the server name says version 110"},
        ServedSignature{"SignedModelIsNotTheControllers", [] { return SignatureFixture("model-differs.minisig"); },
                        "model"},
        ServedSignature{"SignedForAnotherName", [] { return SignatureFixture("other-name.minisig"); },
                        "TP_42_A_R111.tfw"},
        ServedSignature{"Oversized",
                        [] { return SignatureFixture("good-R110.minisig") + std::string(5 * 1024, '\n'); },
                        "larger than 4096 bytes"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(SignedInternetFlowTest, RefusedNewestFileIsNotReplacedByAnOlderOne) {
    // The older file is signed and would pass: the update still ends.
    Serve(kName, firmware);
    Serve("TP_42_A_R106.tfw", firmware);
    Serve("TP_42_A_R106.tfw.minisig", SignatureFixture("good-R106.minisig"));
    RunUpdate();

    const std::string log = TheStatusLog().Text();
    EXPECT_NE(log.find("from the internet is not signed"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - std::string(kRefused).size()), kRefused) << log;
    EXPECT_STREQ(ChosenRemoteFile, kName);
    EXPECT_FALSE(fs::exists(downloads / "TP_42_A_R106.tfw"));
    EXPECT_FALSE(fs::exists(SettingsFilePath.Get()));
}

}  // namespace
