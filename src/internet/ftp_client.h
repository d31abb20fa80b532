// CFtpClient: fetches firmware files from the firmware server over FTP. It
// does two jobs, each on a detached thread of its own: list the firmware files
// of the server's firmware folder, and download one of them into a local
// folder. Every outcome is reported as a result code (700 to 710) through one
// callback; the client writes no messages of its own and retries nothing.
//
// A listing and the download that follows it share one connection (one
// ftp::Session, internet/ftp_session.h): Connect and ListFiles leave it open
// after code 705 when the handler of that code hands it over to a download
// (StartFtpDownload, or KeepConnectionForDownload for a caller that runs
// Download itself); otherwise ListFiles closes it once the handler returns.
// Every failure, a stop and a finished download close the session before the
// callback runs, so the callback sees the connection state that each code
// states (internet/ftp_result.h).
//
// Server file names never become local paths unchecked: a name holding a path
// separator, a drive colon, a control character, or naming "." or "..", is
// left out of the listing and refused by Download.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "internet/ftp_result.h"
#include "internet/ftp_session.h"
#include "internet/ftp_settings.h"
#include "support/oc_vect.h"

constexpr size_t kFtpTextSize = 260;

// One listing entry: 264 bytes.
struct SFtpFileList {
    char name[kFtpTextSize];  // as the server lists it; always zero-terminated
    uint32_t size;            // low 32 bits of the file size
};
static_assert(sizeof(SFtpFileList) == 264);

// The largest signature file a download fetches beside the firmware file:
// the signature library's own limit for a minisign file.
constexpr uint32_t kMaxRemoteSignatureBytes = 4096;

// What a download found at "NAME.minisig" beside the firmware file on the
// server, fetched into memory once the firmware file is in place.
enum class RemoteSignature : uint8_t {
    None,      // no download has asked yet
    Missing,   // the server has no such file (it refused to open it)
    Fetched,   // its bytes are in `signatureBytes`
    TooLarge,  // larger than kMaxRemoteSignatureBytes: not kept
    Broken,    // the transfer broke off: not kept
};

class CFtpClient;
using FtpCallback = int (*)(CFtpClient* client);

class CFtpClient {
public:
    // The internet services and the connection to the server.
    ftp::Session session;
    char server[kFtpTextSize] = {};
    char userName[kFtpTextSize] = {};
    char password[kFtpTextSize] = {};
    char directory[kFtpTextSize] = {};
    int32_t port = 0;
    char localFolder[kFtpTextSize] = {};
    char remoteFileName[kFtpTextSize] = {};
    uint32_t expectedSize = 0;
    // 1 while the client may go on; another thread may set it to 0 to stop
    // the client at its next test (code 710).
    std::atomic<int32_t> keepGoing{0};
    OCVect<SFtpFileList> files;
    // The last download's signature file; written by the download thread
    // before it reports code 708.
    RemoteSignature signature = RemoteSignature::None;
    std::string signatureBytes;
    int32_t result = 0;
    FtpCallback callback = nullptr;

    CFtpClient() = default;
    CFtpClient(const CFtpClient&) = delete;
    CFtpClient& operator=(const CFtpClient&) = delete;

    // Clears the callback and closes the session.
    virtual ~CFtpClient();

    // Opens the internet services and logs in to `server`. Returns 1 with
    // code 700; 0 with code 701 or 702, or 710 when `keepGoing` is 0, and
    // then the session is closed. A session left open from an earlier use is
    // closed first.
    int Connect();

    // Changes to `directory` and fills `files` with its usable "*.tfw" files
    // in listing order. Ends with code 705, or with 703, 704 or 710 and the
    // session closed. After 705 the connection stays open only when the
    // handler handed it over to a download.
    void ListFiles();

    // Called by the handler of code 705: the connection stays open for a
    // Download that follows.
    void KeepConnectionForDownload() { downloadFollows = 1; }

    // Downloads `remoteFileName` into `localFolder`, reporting 709 for each
    // block written and ending with 708, or with 706, 707 or 710. The data is
    // written into "NAME.part" beside the target, created new without
    // following a link (os/whole_file.h), and renamed over the target only
    // once it holds exactly `expectedSize` bytes, so a failure or a stop
    // leaves any earlier file of that name as it was and no partial file.
    // `keepGoing` is tested before every read of the remote file. Once the
    // file is in place, "NAME.minisig" is fetched on the same connection into
    // `signature` and `signatureBytes` (no code 709 for it, and its absence
    // or failure does not change the code: the caller judges the file). The
    // session is closed afterwards.
    void Download();

    // Closes the connection and the internet services, each that is open.
    void CloseAll();

    // Whether the session holds the internet services or a connection open.
    bool IsOpen() const { return session.IsOpen(); }

private:
    class LocalCopy;        // the download's sink: the local file and its checks
    class SignatureCopy;    // the signature's sink: bytes in memory, capped

    void FetchSignature();

    void Report(int32_t code);
    // CloseAll, then Report: the callback sees the session closed.
    void Finish(int32_t code);

    std::atomic<int32_t> downloadFollows{0};
};

// The process's one client, with nothing open, no files, code 0 and no
// callback until the entry point installs one.
CFtpClient& FtpClient();

// Fills the static client with `settings`, the firmware folder "TavikHIDFW"
// and keepGoing 1, and starts a detached thread that runs Connect and, when
// that succeeds, ListFiles. Returns 0, with nothing started, when a setting
// does not fit the client's fields or the thread cannot start.
int StartFtpListing(const FtpSettings& settings);

// Sets the static client's local folder, remote file name and expected size,
// hands the listing's connection over and starts a detached thread that runs
// Download; keepGoing stays as the listing left it. Meant for the handler of
// code 705. Returns 0, with nothing started, when a text does not fit or the
// thread cannot start.
int StartFtpDownload(const char* localFolder, const char* remoteFileName, uint32_t remoteSize);

// How many listing and download threads have not ended yet. The download
// thread starts inside the listing thread's handler, so the count stays above
// 0 from a listing's start to the end of its download. A front end that shuts
// down cleanly waits for 0.
int32_t RunningFtpThreads();
