// The client's three steps (connect, list, download), their result codes and
// the threads that run them. Each step is one task of the platform's FTP
// session (ftp_session.h); what the client adds is the check of remote
// names, the local file and its size, the progress codes and the stop.
#include "internet/ftp_client.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internet/remote_file_name.h"
#include "os/executable_path.h"
#include "os/thread.h"
#include "os/whole_file.h"
#include "support/oc_hand.h"

namespace {

constexpr const char* kAgentName = "FTP";
constexpr const char* kFirmwareFolder = "TavikHIDFW";
constexpr const char* kFirmwareExtension = ".tfw";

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

// The download's sink: the local file written as "NAME.part", the running
// total against the listed size, code 709 for each block written, and the
// test of keepGoing before every read of the remote file.
class CFtpClient::LocalCopy final : public ftp::DownloadSink {
public:
    LocalCopy(CFtpClient& client, std::string path) : client_(client), path_(std::move(path)) {}

    int32_t Opened() override {
        if (!local_.Open(path_, os::kReadableFile)) return kFtpTransferFailed;
        return NextRead();
    }

    int32_t Received(const char* data, uint32_t size) override {
        // More data than the listing announced can only end in a mismatch.
        total_ += size;
        if (total_ > client_.expectedSize || !local_.Append(std::string_view(data, size))) return kFtpTransferFailed;
        client_.Report(kFtpBlockWritten);
        return NextRead();
    }

    // Once the server's data has ended: the local file in place when it
    // holds exactly the listed size (kFtpDownloaded), else kFtpTransferFailed.
    int32_t Complete() {
        if (total_ != client_.expectedSize || !local_.Commit()) return kFtpTransferFailed;
        return kFtpDownloaded;
    }

    void Discard() { local_.Discard(); }

private:
    int32_t NextRead() const { return client_.keepGoing == 0 ? kFtpStopped : kGoOn; }

    CFtpClient& client_;
    const std::string path_;
    os::WholeFileWriter local_;
    uint64_t total_ = 0;
};

// The signature file's sink: its bytes kept in memory up to
// kMaxRemoteSignatureBytes; a larger file ends the transfer.
class CFtpClient::SignatureCopy final : public ftp::DownloadSink {
public:
    int32_t Opened() override { return kGoOn; }

    int32_t Received(const char* data, uint32_t size) override {
        if (bytes_.size() + size > kMaxRemoteSignatureBytes) {
            tooLarge_ = true;
            return kFtpTransferFailed;
        }
        bytes_.append(data, size);
        return kGoOn;
    }

    bool TooLarge() const { return tooLarge_; }
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
    bool tooLarge_ = false;
};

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

void CFtpClient::CloseAll() { session.Close(); }

int CFtpClient::Connect() {
    CloseAll();
    const int32_t code = session.Connect(kAgentName, server, static_cast<uint16_t>(port), userName, password);
    if (code != kFtpConnected) {
        Finish(code);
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
    std::vector<ftp::FoundFile> found;
    if (session.List(directory, kFirmwareExtension, found) == kFtpDirectoryFailed) {
        Finish(kFtpDirectoryFailed);
        return;
    }
    files.count = 0;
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
    // A download started by the handler owns the session from here on.
    if (downloadFollows == 0) CloseAll();
}

void CFtpClient::FetchSignature() {
    SignatureCopy copy;
    const std::string name = std::string(remoteFileName) + ".minisig";
    const int32_t code = session.Download(name.c_str(), copy);
    if (code == kFtpDownloaded) {
        signature = RemoteSignature::Fetched;
        signatureBytes = std::move(copy.Bytes());
    } else if (copy.TooLarge()) {
        signature = RemoteSignature::TooLarge;
    } else {
        signature = code == kFtpOpenFileFailed ? RemoteSignature::Missing : RemoteSignature::Broken;
    }
}

void CFtpClient::Download() {
    signature = RemoteSignature::None;
    signatureBytes.clear();
    if (!IsUsableRemoteFileName(remoteFileName)) {
        keepGoing = 0;
        Finish(kFtpOpenFileFailed);
        return;
    }
    LocalCopy copy(*this, std::string(localFolder) + os::PathSeparator() + remoteFileName);
    int32_t code = session.Download(remoteFileName, copy);
    if (code == kFtpDownloaded) code = copy.Complete();
    if (code != kFtpDownloaded) copy.Discard();
    if (code == kFtpDownloaded) FetchSignature();
    if (code == kFtpDownloaded || code == kFtpOpenFileFailed) keepGoing = 0;
    Finish(code);
}

CFtpClient& FtpClient() {
    static CFtpClient client;
    return client;
}

int StartFtpListing(const FtpSettings& settings) {
    CFtpClient& client = FtpClient();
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
