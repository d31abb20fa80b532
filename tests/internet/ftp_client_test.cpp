// CFtpClient against a real FTP server on 127.0.0.1 (ftp_test_server.py runs
// this program with the server's port, user, password and folder). Each case
// serves a folder of its own and downloads into a folder of its own.
#include "internet/ftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs CFtpClient through connecting, listing and downloading against a live server, and checks
// the codes it reports, the files it leaves and that nothing stays open. Server() supplies the
// port, login and folders, and the fixture derives a remote and a local folder for each test.
// RecordingClient installs a callback that logs codes and steers the client from inside its own
// events. A download test calls ConnectAndList, StartDownload and Download in that order, since
// the first keeps the connection and the second fills the fields that the third uses. The last
// test drives the shared static client instead, whose events arrive on other threads.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // getenv returns null for an unset variable, and a std::string must not be built from null. An
    // unset port thus becomes "", which atoi turns into 0, the value SetUp refuses.
    return value != nullptr ? value : "";
}

struct TestServer {
    std::string root = Environment("BRIMLO_TEST_FTP_ROOT");
    std::string work = Environment("BRIMLO_TEST_FTP_WORK");
    std::string user = Environment("BRIMLO_TEST_FTP_USER");
    std::string password = Environment("BRIMLO_TEST_FTP_PASSWORD");
    int port = std::atoi(Environment("BRIMLO_TEST_FTP_PORT").c_str());
    int mutePort = std::atoi(Environment("BRIMLO_TEST_FTP_MUTE_PORT").c_str());
};

const TestServer& Server() {
    // Built on the first call, so the environment is read once and every test sees the same
    // values.
    static const TestServer server;
    return server;
}

// Bytes that a text-mode transfer or a lost block would change.
std::string Firmware(size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed makes equal sizes give equal bytes, so a test can compare a download with
    // what it served. The unsigned arithmetic wraps at 32 bits by definition.
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    // Line feeds go to offsets 0, 97, 194 and so on, so that a transfer which rewrites line ends
    // changes the data. The last byte is never replaced, and a size of 0 or 1 gets no line feed
    // here.
    for (size_t i = 0; i + 1 < size; i += 97) bytes[i] = '\n';
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps the runtime on Windows from turning each line feed into two bytes.
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted for comparison with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the array by reference so that N is its real size; a plain pointer does not compile here.
// Text of N or more characters is cut to N - 1 and still ends in a null character.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// A client that records every code and can hand the listing's connection to
// a download, or stop after a number of blocks.
class RecordingClient : public CFtpClient {
public:
    std::vector<int32_t> codes;
    bool handOver = false;
    // Counts down by one for each block. With 1 the first block brings it to 0 and stops the
    // client; from -1 it only moves further from 0, so the download runs to its end.
    int stopAfterBlocks = -1;

    // The password is a parameter of its own so that a test can log in with a wrong one; the user
    // name and port come from Server().
    RecordingClient(const std::string& folder, const std::string& loginPassword) {
        callback = &Record;
        SetText(server, "127.0.0.1");
        port = Server().port;
        SetText(userName, Server().user);
        SetText(password, loginPassword);
        SetText(directory, folder);
        // Must be set before Connect(), which otherwise reports kFtpStopped and returns 0.
        keepGoing = 1;
    }

    bool AllClosed() const { return !IsOpen(); }

    int Blocks() const { return static_cast<int>(std::count(codes.begin(), codes.end(), kFtpBlockWritten)); }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < files.count; ++i) names.emplace_back(files.data[i].name);
        // Sorted so that the order in which the server lists its files does not matter.
        std::sort(names.begin(), names.end());
        return names;
    }

    uint32_t ListedSize(const std::string& name) const {
        for (uint32_t i = 0; i < files.count; ++i)
            if (name == files.data[i].name) return files.data[i].size;
        // Stands for a name that is not in the listing. It cannot be confused with an empty file,
        // whose size is 0.
        return UINT32_MAX;
    }

private:
    static int Record(CFtpClient* client) {
        // The cast holds because only the constructor of RecordingClient installs this callback,
        // so the client is always a RecordingClient.
        auto& self = *static_cast<RecordingClient*>(client);
        self.codes.push_back(client->result);
        // The connection has to be claimed here, while the listing is being reported; without this
        // call the client closes it once the listing is done.
        if (client->result == kFtpListed && self.handOver) client->KeepConnectionForDownload();
        // The order of the conditions matters: the counter moves only for block events, not for
        // kFtpConnected or kFtpListed.
        if (client->result == kFtpBlockWritten && --self.stopAfterBlocks == 0) client->keepGoing = 0;
        return 0;
    }
};

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // server.
        ASSERT_NE(Server().port, 0) << "run through ftp_test_server.py";
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized tests have a slash in their name, which would split the folder into two
        // levels.
        name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
        remote = fs::path(Server().root) / name;
        // The extra level leaves a folder of this test's own above the downloads, where a file
        // written through ".." would show.
        local = fs::path(Server().work) / name / "downloads";
        fs::create_directories(remote);
        fs::create_directories(local);
    }

    // Connects and lists; the connection stays open for a download.
    void ConnectAndList(RecordingClient& client) {
        client.handOver = true;
        ASSERT_EQ(client.Connect(), 1);
        client.ListFiles();
        ASSERT_EQ(client.codes, (std::vector<int32_t>{kFtpConnected, kFtpListed}));
    }

    // Sends nothing itself: it fills the fields and leaves the call of Download() to the test,
    // which may still change a field in between. Clearing the codes drops those of the connection
    // and listing, so later checks see the download's codes alone.
    void StartDownload(RecordingClient& client, const std::string& file, uint32_t size) {
        SetText(client.localFolder, local.string());
        SetText(client.remoteFileName, file);
        client.expectedSize = size;
        client.codes.clear();
    }

    std::string name;
    fs::path remote;
    fs::path local;
};

TEST_F(FtpClientTest, ListsUsableFirmwareFilesAndClosesWhenNoDownloadFollows) {
    WriteFile(remote / "TP_42_X_R105.tfw", Firmware(10));
    WriteFile(remote / "second.tfw", Firmware(3));
    WriteFile(remote / "notes.txt", "not firmware");
    // A folder whose name has the right extension; it must be left out because it is not a file.
    fs::create_directories(remote / "folder.tfw");
    RecordingClient client(name, Server().password);
    ASSERT_EQ(client.Connect(), 1);
    client.ListFiles();
    EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpConnected, kFtpListed}));
    // Sorting is by byte value, so the capital T comes before the small s.
    EXPECT_EQ(client.Names(), (std::vector<std::string>{"TP_42_X_R105.tfw", "second.tfw"}));
    EXPECT_EQ(client.ListedSize("TP_42_X_R105.tfw"), 10u);
    EXPECT_EQ(client.ListedSize("second.tfw"), 3u);
    EXPECT_TRUE(client.AllClosed());
}

TEST_F(FtpClientTest, ListingFailuresCloseEverything) {
    struct Case {
        const char* what;
        std::string folder;
        int32_t code;
    };
    // The folder holds a file, so this case covers a listing in which nothing is usable rather
    // than one with no entries.
    fs::create_directories(remote / "empty");
    WriteFile(remote / "empty" / "readme.txt", "no firmware here");
    const Case cases[] = {
        {"folder without firmware files", name + "/empty", kFtpNoFiles},
        {"missing folder", name + "/missing", kFtpDirectoryFailed},
    };
    for (const Case& c : cases) {
        RecordingClient client(c.folder, Server().password);
        ASSERT_EQ(client.Connect(), 1) << c.what;
        client.ListFiles();
        EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpConnected, c.code})) << c.what;
        EXPECT_EQ(client.files.count, 0u) << c.what;
        EXPECT_TRUE(client.AllClosed()) << c.what;
    }
}

TEST_F(FtpClientTest, RejectedLoginLeavesNoHandleOpen) {
    struct Case {
        const char* what;
        std::string user;
        std::string password;
    };
    const Case cases[] = {
        {"wrong password", Server().user, "wrong"},
        {"unknown user", "nobody", Server().password},
    };
    for (const Case& c : cases) {
        RecordingClient client(name, c.password);
        // Replaces the user name that the constructor filled in; it has to happen before
        // Connect().
        SetText(client.userName, c.user);
        EXPECT_EQ(client.Connect(), 0) << c.what;
        // Exactly one code is expected: a failed login must not report kFtpConnected first.
        EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpConnectFailed})) << c.what;
        EXPECT_TRUE(client.AllClosed()) << c.what;
    }
}

// A server that takes the connection and never greets is given up after the
// session's connect limit (30 s on both systems), not left to hang.
TEST_F(FtpClientTest, ServerThatNeverAnswersIsGivenUp) {
    RecordingClient client(name, Server().password);
    client.port = Server().mutePort;
    EXPECT_EQ(client.Connect(), 0);
    EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpConnectFailed}));
    EXPECT_TRUE(client.AllClosed());
}

TEST_F(FtpClientTest, StopBeforeListingCloses) {
    RecordingClient client(name, Server().password);
    // Undoes the constructor's setting, as if the user had stopped the client before it connected.
    client.keepGoing = 0;
    EXPECT_EQ(client.Connect(), 0);
    EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpStopped}));
    EXPECT_TRUE(client.AllClosed());
}

TEST_F(FtpClientTest, DownloadReportsEachBlockThenCompletion) {
    struct Case {
        size_t size;
        const char* file;
    };
    // The last name holds what a URL would read as escapes or a fragment.
    const Case cases[] = {{0, "fw0.tfw"}, {1, "fw1.tfw"}, {1024, "fw1024.tfw"}, {2500, "fw#%41+2500.tfw"}};
    for (const auto& [size, file] : cases) {
        const std::string bytes = Firmware(size);
        WriteFile(remote / file, bytes);
        RecordingClient client(name, Server().password);
        ConnectAndList(client);
        StartDownload(client, file, client.ListedSize(file));
        client.Download();

        // Calling back() on an empty vector is undefined, so the test ends here if no code was
        // reported.
        ASSERT_FALSE(client.codes.empty()) << size;
        EXPECT_EQ(client.codes.back(), kFtpDownloaded) << size;
        // With the last code being kFtpDownloaded, this equality means that each code before it is
        // a block. An empty file gives no block and a single code.
        EXPECT_EQ(client.Blocks() + 1, static_cast<int>(client.codes.size())) << size;
        // Blocks hold at most 1024 bytes, and none is empty.
        EXPECT_GE(client.Blocks(), static_cast<int>((size + 1023) / 1024)) << size;
        // For 2500 bytes the count lies between 3 and 2500, for 1 byte it is exactly 1 and for an
        // empty file 0. It is not fixed in between because one read may return less than a full
        // block.
        EXPECT_LE(client.Blocks(), static_cast<int>(size)) << size;
        EXPECT_EQ(ReadFile(local / file), bytes) << size;
        // Nothing in this test clears keepGoing, so the client itself must have done it on
        // completion.
        EXPECT_EQ(client.keepGoing, 0) << size;
        EXPECT_TRUE(client.AllClosed()) << size;
        // Leaves the remote folder with only the next case's file to list.
        fs::remove(remote / file);
    }
    // The exact list also proves that no temporary name is left. '#' sorts before the digits, and
    // '.' before '0', which puts fw1.tfw ahead of fw1024.tfw.
    EXPECT_EQ(FolderEntries(local), (std::vector<std::string>{"fw#%41+2500.tfw", "fw0.tfw", "fw1.tfw", "fw1024.tfw"}));
}

TEST_F(FtpClientTest, DownloadReplacesExistingLocalFile) {
    const std::string bytes = Firmware(1500);
    WriteFile(remote / "fw.tfw", bytes);
    // Longer than the new file on purpose: writing over it without cutting it would leave 2500 old
    // bytes at the end.
    WriteFile(local / "fw.tfw", std::string(4000, 'o'));
    RecordingClient client(name, Server().password);
    ConnectAndList(client);
    StartDownload(client, "fw.tfw", client.ListedSize("fw.tfw"));
    client.Download();
    EXPECT_EQ(client.codes.back(), kFtpDownloaded);
    EXPECT_EQ(ReadFile(local / "fw.tfw"), bytes);
    EXPECT_EQ(FolderEntries(local), (std::vector<std::string>{"fw.tfw"}));
}

// Someone who may write into the download folder plants a name at
// "fw.tfw.part" that leads to another file; the download must not write
// into that file, nor make one where a dangling link points.
TEST_F(FtpClientTest, DownloadNeverWritesThroughWhatStandsAtThePartName) {
    enum class Plant { HardLink, SymbolicLink, DanglingLink };
    const Plant plants[] = {Plant::HardLink, Plant::SymbolicLink, Plant::DanglingLink};
    const std::string bytes = Firmware(3000);
    WriteFile(remote / "fw.tfw", bytes);
    const std::string victimBytes = "someone else's file";
    for (const Plant plant : plants) {
        const int what = static_cast<int>(plant);
        // The case before leaves its download and perhaps a victim file behind, which would spoil
        // both the planting and the folder check.
        fs::remove_all(local);
        fs::create_directories(local);
        // For the dangling link the target is never made, so a "victim" that appears later was
        // created by the download.
        if (plant != Plant::DanglingLink) WriteFile(local / "victim", victimBytes);
        std::error_code error;
        if (plant == Plant::HardLink) {
            // Both names now stand for one file, so opening the part name and truncating it would
            // change the victim too.
            fs::create_hard_link(local / "victim", local / "fw.tfw.part", error);
        } else {
            // A relative target is resolved from the link's own folder, so this leads to "victim"
            // beside it.
            fs::create_symlink("victim", local / "fw.tfw.part", error);
            // The Windows build's runtime makes no symbolic links.
            if (error == std::errc::function_not_supported) continue;
        }
        ASSERT_FALSE(error) << what << ": " << error.message();

        RecordingClient client(name, Server().password);
        ConnectAndList(client);
        StartDownload(client, "fw.tfw", client.ListedSize("fw.tfw"));
        client.Download();
        ASSERT_FALSE(client.codes.empty()) << what;
        EXPECT_EQ(client.codes.back(), kFtpDownloaded) << what;
        EXPECT_EQ(ReadFile(local / "fw.tfw"), bytes) << what;
        if (plant == Plant::DanglingLink) {
            // Had the download followed the link, "victim" would be listed here as well.
            EXPECT_EQ(FolderEntries(local), std::vector<std::string>{"fw.tfw"}) << what;
        } else {
            EXPECT_EQ(ReadFile(local / "victim"), victimBytes) << what;
            // The part name must be gone too, whether it was the planted link or the client's own
            // file.
            EXPECT_EQ(FolderEntries(local), (std::vector<std::string>{"fw.tfw", "victim"})) << what;
        }
    }
}

// Files that the test server sends wrongly on purpose; it chooses by the
// start of the name (ftp_test_server.py).
// Half of the data, then the data connection breaks with an error.
const char* const kServedCutWithAnError = "cut-fw.tfw";
// Half of the data, then a clean end as if the file were complete.
const char* const kServedEndingEarly = "short-fw.tfw";

TEST_F(FtpClientTest, FailedDownloadKeepsEarlierFileAndLeavesNoPartialFile) {
    struct Case {
        const char* what;
        std::string file;
        int32_t sizeChange;  // added to the listed size
        int stopAfterBlocks;
        bool localFolderMissing;
        int32_t code;
    };
    const Case cases[] = {
        {"data connection cut with an error", kServedCutWithAnError, 0, -1, false, kFtpTransferFailed},
        {"data ends before the listed size", kServedEndingEarly, 0, -1, false, kFtpTransferFailed},
        {"more data than listed", "fw.tfw", -1, -1, false, kFtpTransferFailed},
        {"stopped after the first block", "fw.tfw", 0, 1, false, kFtpStopped},
        {"local folder missing", "fw.tfw", 0, -1, true, kFtpTransferFailed},
    };
    // A block holds at most 1024 bytes, so 5000 bytes need at least five, and a stop after the
    // first leaves data outstanding.
    for (const char* file : {kServedCutWithAnError, kServedEndingEarly, "fw.tfw"})
        WriteFile(remote / file, Firmware(5000));
    const std::string earlier = "earlier firmware";
    for (const Case& c : cases) {
        // Planted under the name of the download so that the checks below can tell whether a
        // failure touched it.
        WriteFile(local / c.file, earlier);
        RecordingClient client(name, Server().password);
        ConnectAndList(client);
        // The change of -1 is converted to unsigned and wraps, so 5000 becomes 4999 and the server
        // sends one byte more than expected.
        StartDownload(client, c.file, client.ListedSize(c.file) + c.sizeChange);
        // Must follow StartDownload, which sets the folder to the existing one.
        if (c.localFolderMissing) SetText(client.localFolder, (local / "missing").string());
        client.stopAfterBlocks = c.stopAfterBlocks;
        client.Download();
        ASSERT_FALSE(client.codes.empty()) << c.what;
        EXPECT_EQ(client.codes.back(), c.code) << c.what;
        EXPECT_EQ(std::count(client.codes.begin(), client.codes.end(), kFtpDownloaded), 0) << c.what;
        EXPECT_TRUE(client.AllClosed()) << c.what;
        EXPECT_EQ(ReadFile(local / c.file), earlier) << c.what;
        // Only the earlier file may remain, so a partial file under another name fails the test as
        // well.
        EXPECT_EQ(FolderEntries(local), std::vector<std::string>{c.file}) << c.what;
        fs::remove(local / c.file);
    }
}

TEST_F(FtpClientTest, RemoteOpenFailureStopsTheClient) {
    // The listing needs one usable file; with none it would report kFtpNoFiles and ConnectAndList
    // would fail before the download.
    WriteFile(remote / "fw.tfw", Firmware(10));
    RecordingClient client(name, Server().password);
    ConnectAndList(client);
    StartDownload(client, "missing.tfw", 10);
    client.Download();
    EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpOpenFileFailed}));
    EXPECT_EQ(client.keepGoing, 0);
    EXPECT_TRUE(client.AllClosed());
    EXPECT_TRUE(FolderEntries(local).empty());
}

// The server's "traversal" folder (made by ftp_test_server.py) holds
// good.tfw, "..\evil.tfw", "C:evil.tfw" and "ctl\x01.tfw", and lists
// "../evil.tfw" and "sub/evil.tfw" as well; the server root holds evil.tfw.
TEST_F(FtpClientTest, NamesThatLeaveTheFolderAreNeverListedOrWritten) {
    RecordingClient lister("traversal", Server().password);
    ASSERT_EQ(lister.Connect(), 1);
    lister.ListFiles();
    EXPECT_EQ(lister.codes, (std::vector<int32_t>{kFtpConnected, kFtpListed}));
    EXPECT_EQ(lister.Names(), (std::vector<std::string>{"good.tfw"}));

    // These names are handed over directly, as if the listing had let them through, so the
    // download has to refuse them by its own check.
    for (const char* file : {"../evil.tfw", "..\\evil.tfw", "sub/evil.tfw", "C:evil.tfw", "ctl\x01.tfw", ".."}) {
        RecordingClient client("traversal", Server().password);
        ConnectAndList(client);
        StartDownload(client, file, 4);
        client.Download();
        EXPECT_EQ(client.codes, (std::vector<int32_t>{kFtpOpenFileFailed})) << file;
        EXPECT_TRUE(client.AllClosed()) << file;
    }
    EXPECT_TRUE(FolderEntries(local).empty());
    // The downloads folder lies one level below this one, so a file written as "../evil.tfw" would
    // appear here.
    EXPECT_EQ(FolderEntries(local.parent_path()), (std::vector<std::string>{"downloads"}));
    EXPECT_FALSE(fs::exists(fs::path(Server().work) / "evil.tfw"));
}

// The static client on its own threads: the handler of 705 starts the
// download, as the update check does.
struct ThreadedRun {
    // Held by the callback while it records an event and by the test while it waits for done.
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<int32_t> codes;
    std::string localFolder;
    bool done = false;
};
// The callback receives only the client, so it finds the test's state through this pointer. It
// must be set before the listing starts.
ThreadedRun* run = nullptr;

// Decides which events end the run. A connection or a block only continues it, and so does a
// listing whose download starts; a download that cannot start, or any other code, falls through to
// done and wakes the test.
int OnThreadedEvent(CFtpClient* client) {
    std::lock_guard<std::mutex> lock(run->mutex);
    run->codes.push_back(client->result);
    if (client->result == kFtpListed) {
        // The mutex is held during this call and is not recursive, so the download's events must
        // come from another thread. Entry 0 exists because a listing without usable files reports
        // kFtpNoFiles instead.
        if (StartFtpDownload(run->localFolder.c_str(), client->files.data[0].name, client->files.data[0].size) == 1)
            return 0;
    } else if (client->result == kFtpConnected || client->result == kFtpBlockWritten) {
        return 0;
    }
    run->done = true;
    run->ended.notify_all();
    return 0;
}

TEST_F(FtpClientTest, StaticClientListsAndDownloadsOnItsThreads) {
    // The settings passed below name no folder, so the file is put where the static client looks
    // by itself.
    const fs::path firmwareFolder = fs::path(Server().root) / "TavikHIDFW";
    fs::create_directories(firmwareFolder);
    const std::string bytes = Firmware(3000);
    WriteFile(firmwareFolder / "TP_42_X_R106.tfw", bytes);

    ThreadedRun threaded;
    threaded.localFolder = local.string();
    run = &threaded;
    // Set before the start, since the first event may arrive before StartFtpListing returns.
    FtpClient().callback = OnThreadedEvent;
    // The cast is needed because braces do not allow an int to be narrowed to the 16-bit port.
    ASSERT_EQ(StartFtpListing(FtpSettings{"127.0.0.1", static_cast<uint16_t>(Server().port), Server().user,
                                          Server().password}),
              1);
    {
        // Bounded only so that a lost callback cannot hang the run.
        std::unique_lock<std::mutex> lock(threaded.mutex);
        // Waiting releases the mutex so that the callback can take it. The predicate covers a run
        // that ended before the wait began as well as a wakeup without cause.
        ASSERT_TRUE(threaded.ended.wait_for(lock, std::chrono::seconds(60), [&] { return threaded.done; }));
    }
    FtpClient().callback = nullptr;
    run = nullptr;
    // The shortest good run is connected, listed, one block and downloaded; the check also makes
    // the indexes below valid.
    ASSERT_GE(threaded.codes.size(), 4u);
    EXPECT_EQ(threaded.codes[0], kFtpConnected);
    EXPECT_EQ(threaded.codes[1], kFtpListed);
    EXPECT_EQ(threaded.codes.back(), kFtpDownloaded);
    EXPECT_EQ(ReadFile(local / "TP_42_X_R106.tfw"), bytes);
}

}  // namespace
