// The client's three steps (connect, list, download), their result codes and
// the threads that run them. The FTP conversation itself is the platform's
// (ftp_session.h).
#include "internet/ftp_client.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internet/local_download.h"
#include "internet/remote_file_name.h"
#include "os/executable_path.h"
#include "os/thread.h"
#include "support/oc_hand.h"

namespace {

constexpr const char* kAgentName = "FTP";
constexpr const char* kFirmwareFolder = "TavikHIDFW";
constexpr const char* kFirmwareExtension = ".tfw";
constexpr uint32_t kBlockSize = 1024;

// Copies `text` with its terminating zero into `field`. False, with the field
// left empty, when it does not fit.
bool CopyText(char (&field)[kFtpTextSize], std::string_view text) {
    if (text.size() >= kFtpTextSize) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

void AppendEntry(OCVect<SFtpFileList>& files, const ftp::FoundFile& found) {
    SFtpFileList entry{};
    if (!CopyText(entry.name, found.name)) return;
    entry.size = static_cast<uint32_t>(found.size);
    if (files.Reserve(files.count + 1) == nullptr) return;
    files.data[files.count++] = entry;
}

std::atomic<int32_t> runningFtpThreads{0};

bool StartDetached(os::ThreadRoutine routine, CFtpClient& client) {
    ++runningFtpThreads;
    OCHand_CloseHandle thread(nullptr);
    thread.Reset(os::StartThread(routine, &client));
    if (thread.IsEmpty()) --runningFtpThreads;
    return !thread.IsEmpty();
}

uint32_t ListingThread(void* argument) {
    auto& client = *static_cast<CFtpClient*>(argument);
    if (client.Connect() == 1) client.ListFiles();
    --runningFtpThreads;
    return 0;
}

uint32_t DownloadThread(void* argument) {
    static_cast<CFtpClient*>(argument)->Download();
    --runningFtpThreads;
    return 0;
}

}  // namespace

CFtpClient::~CFtpClient() {
    callback = nullptr;
    CloseAll();
    files.FreeStorage();
}

void CFtpClient::Report(int32_t code) {
    result = code;
    if (callback != nullptr) callback(this);
}

void CFtpClient::Finish(int32_t code) {
    CloseAll();
    Report(code);
}

void CFtpClient::CloseAll() {
    // A remote file belongs to its connection, and the connection to its
    // session: close them in that order.
    ftp::Close(remoteFile);
    remoteFile = nullptr;
    ftp::Close(connection);
    connection = nullptr;
    ftp::Close(internet);
    internet = nullptr;
}

int CFtpClient::Connect() {
    CloseAll();
    internet = ftp::OpenInternet(kAgentName);
    if (internet == nullptr) {
        Report(kFtpInternetFailed);
        return 0;
    }
    connection = ftp::ConnectToServer(internet, server, static_cast<uint16_t>(port), userName, password);
    if (connection == nullptr) {
        Finish(kFtpConnectFailed);
        return 0;
    }
    if (keepGoing == 0) {
        Finish(kFtpStopped);
        return 0;
    }
    Report(kFtpConnected);
    return 1;
}

void CFtpClient::ListFiles() {
    if (!ftp::ChangeDirectory(connection, directory)) {
        Finish(kFtpDirectoryFailed);
        return;
    }
    files.count = 0;
    std::vector<ftp::FoundFile> found;
    // FindFiles gives only names that end in the extension.
    ftp::FindFiles(connection, kFirmwareExtension, found);
    for (const ftp::FoundFile& file : found) {
        if (IsUsableRemoteFileName(file.name)) AppendEntry(files, file);
    }
    if (files.count == 0) {
        Finish(kFtpNoFiles);
        return;
    }
    if (keepGoing == 0) {
        Finish(kFtpStopped);
        return;
    }
    downloadFollows = 0;
    Report(kFtpListed);
    // A download started by the handler owns the handles from here on.
    if (downloadFollows == 0) CloseAll();
}

void CFtpClient::Download() {
    if (!IsUsableRemoteFileName(remoteFileName)) {
        keepGoing = 0;
        Finish(kFtpOpenFileFailed);
        return;
    }
    remoteFile = ftp::OpenRemoteFile(connection, remoteFileName);
    if (remoteFile == nullptr) {
        keepGoing = 0;
        Finish(kFtpOpenFileFailed);
        return;
    }
    const std::string localPath = std::string(localFolder) + os::PathSeparator() + remoteFileName;
    LocalDownload local;
    int32_t code = local.Open(localPath) ? Transfer(local) : kFtpTransferFailed;
    if (code == kFtpDownloaded && !local.Commit()) code = kFtpTransferFailed;
    if (code != kFtpDownloaded) {
        local.Discard();
    } else {
        keepGoing = 0;
    }
    Finish(code);
}

int32_t CFtpClient::Transfer(LocalDownload& local) {
    char block[kBlockSize];
    uint64_t total = 0;
    for (;;) {
        if (keepGoing == 0) return kFtpStopped;
        const int32_t read = ftp::ReadRemoteFile(remoteFile, block, kBlockSize);
        if (read < 0) return kFtpTransferFailed;
        if (read == 0) return total == expectedSize ? kFtpDownloaded : kFtpTransferFailed;
        // More data than the listing announced can only end in a mismatch.
        total += static_cast<uint32_t>(read);
        if (total > expectedSize || !local.Write(block, static_cast<size_t>(read))) return kFtpTransferFailed;
        Report(kFtpBlockWritten);
    }
}

CFtpClient& FtpClient() {
    static CFtpClient client;
    return client;
}

int StartFtpListing(void* owner, const FtpSettings& settings) {
    CFtpClient& client = FtpClient();
    client.owner = owner;
    if (!CopyText(client.server, settings.server) || !CopyText(client.userName, settings.userName) ||
        !CopyText(client.password, settings.password) || !CopyText(client.directory, kFirmwareFolder))
        return 0;
    client.port = settings.port;
    client.keepGoing = 1;
    return StartDetached(ListingThread, client) ? 1 : 0;
}

int StartFtpDownload(const char* localFolder, const char* remoteFileName, uint32_t remoteSize) {
    CFtpClient& client = FtpClient();
    if (!CopyText(client.localFolder, localFolder) || !CopyText(client.remoteFileName, remoteFileName)) return 0;
    client.expectedSize = remoteSize;
    // The listing thread reads the hand-over only after its handler, and so
    // this function, has returned.
    if (!StartDetached(DownloadThread, client)) return 0;
    client.KeepConnectionForDownload();
    return 1;
}

int32_t RunningFtpThreads() { return runningFtpThreads.load(); }
