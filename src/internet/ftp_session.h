// The FTP conversation that each platform provides to the client, as three
// tasks on one session: connect (open the internet services and log in),
// list a folder's files of one extension, and download one of them block by
// block. Windows speaks it through WinINet, Linux through libcurl; both use
// passive mode and binary transfers. Each task ends with one of the client's
// result codes (internet/ftp_result.h). Every failure is also recorded with
// os::SetLastPlatformError, naming the failed call; no message ever holds
// the password.
//
// A session is used by one thread at a time, and may be handed from one
// thread to another between tasks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internet/ftp_result.h"

namespace ftp {

// The largest block a download hands over at once.
constexpr uint32_t kBlockSize = 1024;

// The limits of a session, the same on both systems. Connecting (reaching
// the server, its greeting and the login) is given up after
// kConnectTimeoutSeconds, so a server that accepts and never answers does
// not hold the update; any later reply, and a transfer that moves no byte,
// after kResponseTimeoutSeconds.
constexpr uint32_t kConnectTimeoutSeconds = 30;
constexpr uint32_t kResponseTimeoutSeconds = 60;

struct FoundFile {
    std::string name;  // as the server lists it; not yet checked as a local name
    uint64_t size = 0;
};

// Where a download's data goes. Each call returns kGoOn to let the download
// go on, or a result code that ends it with that code.
class DownloadSink {
public:
    static constexpr int32_t kGoOn = 0;

    virtual ~DownloadSink() = default;

    // The server has opened the file; no data has been handed over yet.
    virtual int32_t Opened() = 0;

    // The next `size` bytes of the file, 1 to kBlockSize of them.
    virtual int32_t Received(const char* data, uint32_t size) = 0;
};

class Session {
public:
    Session();
    // Closes what is open.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Closes what was open, opens the internet services under the agent
    // name and logs in to `server` at `port`. Returns kFtpConnected;
    // kFtpInternetFailed when the services do not open, kFtpConnectFailed
    // when the server cannot be reached or refuses the login, and then
    // nothing is open.
    int32_t Connect(const char* agent, const char* server, uint16_t port, const char* userName,
                    const char* password);

    // Makes `folder` the session's folder and fills `files` with its plain
    // files whose names end in `extension` (".tfw"), with their sizes, in
    // listing order. Returns kFtpListed with at least one file;
    // kFtpDirectoryFailed when the server refuses the folder; kFtpNoFiles
    // when it lists none or the listing fails. `files` is empty unless
    // kFtpListed. The connection stays open either way.
    int32_t List(const char* folder, const char* extension, std::vector<FoundFile>& files);

    // Downloads `name` from the session's folder as a binary transfer,
    // handing it to `sink`: Opened once, then Received for each block.
    // Returns kFtpDownloaded when the data has ended as the server sent it;
    // kFtpOpenFileFailed when the server refuses the file (the sink hears
    // nothing); kFtpTransferFailed when the transfer breaks off; or the code
    // of the sink call that ended it. The remote file is closed on return;
    // the connection may be left unusable for anything but Close.
    int32_t Download(const char* name, DownloadSink& sink);

    // Whether anything is open: the internet services or the connection.
    bool IsOpen() const;

    // Closes the connection and the internet services, each that is open.
    void Close();

    struct State;  // the backend's handles

private:
    std::unique_ptr<State> state_;
};

}  // namespace ftp
