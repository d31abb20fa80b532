// The FTP session over WinINet: passive mode, binary transfers. The session
// holds the internet handle and the connection; a listing's search and a
// download's remote file live only within their task. Every handle is
// closed with InternetCloseHandle by its holder.
#include "internet/ftp_session.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internet/remote_file_name.h"
#include "os/last_error.h"
#include "os/win32/windows_headers.h"

#include <wininet.h>

namespace ftp {
namespace {

struct InternetCloser {
    void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// Reads GetLastError itself, so it has to be called straight after the failing call, before
// another system call can replace the code. On the early returns the handles are closed only after
// the code has been recorded.
void RecordFailure(const char* call) { os::SetLastPlatformError(call, static_cast<long>(GetLastError())); }

// Sets one of WinINet's time-outs, in seconds, on `handle` and the handles
// made from it.
bool SetTimeout(HINTERNET handle, DWORD option, uint32_t seconds) {
    DWORD milliseconds = seconds * 1000;
    return InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds) != FALSE;
}

// WinINet's own defaults differ from libcurl's; the login's replies are
// part of connecting, as they are for libcurl. Returns false when WinINet
// refuses one.
bool SetConnectLimits(HINTERNET internet) {
    return SetTimeout(internet, INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutSeconds) &&
           SetTimeout(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, kConnectTimeoutSeconds) &&
           SetTimeout(internet, INTERNET_OPTION_SEND_TIMEOUT, kConnectTimeoutSeconds);
}

// InternetConnectA under the connect limit. WinINet does not apply its
// time-outs to every step of an FTP login (Wine's does not to a server that
// never greets), so a watchdog closes the internet handle once the limit has
// passed, which makes the blocked call return; `internet` is then empty.
HINTERNET ConnectWithin(InternetHandle& internet, const char* server, uint16_t port, const char* userName,
                        const char* password) {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool closedByWatchdog = false;
    HINTERNET raw = internet.get();
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (!done.wait_for(held, std::chrono::seconds(kConnectTimeoutSeconds), [&] { return finished; })) {
            closedByWatchdog = true;
            InternetCloseHandle(raw);
        }
    });
    HINTERNET connection =
        InternetConnectA(raw, server, port, userName, password, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    const DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    if (closedByWatchdog) {
        internet.release();
        if (connection != nullptr) InternetCloseHandle(connection);
        SetLastError(ERROR_INTERNET_TIMEOUT);
        return nullptr;
    }
    SetLastError(error);
    return connection;
}

bool SetResponseLimits(HINTERNET connection) {
    return SetTimeout(connection, INTERNET_OPTION_RECEIVE_TIMEOUT, kResponseTimeoutSeconds) &&
           SetTimeout(connection, INTERNET_OPTION_SEND_TIMEOUT, kResponseTimeoutSeconds) &&
           SetTimeout(connection, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, kResponseTimeoutSeconds) &&
           SetTimeout(connection, INTERNET_OPTION_DATA_SEND_TIMEOUT, kResponseTimeoutSeconds);
}

}  // namespace

struct Session::State {
    InternetHandle internet;
    InternetHandle connection;  // declared last: closed first
};

Session::Session() = default;
Session::~Session() = default;

int32_t Session::Connect(const char* agent, const char* server, uint16_t port, const char* userName,
                         const char* password) {
    Close();
    auto state = std::make_unique<State>();
    state->internet.reset(InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (state->internet == nullptr) {
        RecordFailure("InternetOpenA");
        return kFtpInternetFailed;
    }
    if (!SetConnectLimits(state->internet.get())) {
        RecordFailure("InternetSetOptionA");
        return kFtpInternetFailed;
    }
    state->connection.reset(ConnectWithin(state->internet, server, port, userName, password));
    if (state->connection == nullptr) {
        RecordFailure("InternetConnectA");
        return kFtpConnectFailed;
    }
    if (!SetResponseLimits(state->connection.get())) {
        RecordFailure("InternetSetOptionA");
        return kFtpConnectFailed;
    }
    state_ = std::move(state);
    return kFtpConnected;
}

int32_t Session::List(const char* folder, const char* extension, std::vector<FoundFile>& files) {
    files.clear();
    if (state_ == nullptr) return kFtpDirectoryFailed;
    HINTERNET connection = state_->connection.get();
    // The change of folder lasts on the connection, so a plain name given to Download afterwards
    // is looked up in the folder listed last.
    if (!FtpSetCurrentDirectoryA(connection, folder)) {
        RecordFailure("FtpSetCurrentDirectoryA");
        return kFtpDirectoryFailed;
    }
    const std::string pattern = std::string("*") + extension;
    WIN32_FIND_DATAA found{};
    // WinINet allows one search or open file per FTP connection at a time. The holder ends the
    // search on return, which frees the connection for the next List or Download.
    const InternetHandle search(FtpFindFirstFileA(connection, pattern.c_str(), &found, 0, 0));
    if (search == nullptr) {
        RecordFailure("FtpFindFirstFileA");
        return kFtpNoFiles;
    }
    do {
        // Both HasExtension and the FoundFile entry take the name as a zero-terminated string, so
        // the last byte is forced to zero before either reads it.
        found.cFileName[sizeof found.cFileName - 1] = '\0';
        // The server matched the pattern; check it here too, since servers
        // differ in how they match.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && HasExtension(found.cFileName, extension)) {
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined. High 1 and low 5 give 4294967301 bytes.
            const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            files.push_back(FoundFile{found.cFileName, size});
        }
    } while (InternetFindNextFileA(search.get(), &found));
    return files.empty() ? kFtpNoFiles : kFtpListed;
}

int32_t Session::Download(const char* name, DownloadSink& sink) {
    if (state_ == nullptr) return kFtpOpenFileFailed;
    const InternetHandle file(
        FtpOpenFileA(state_->connection.get(), name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0));
    if (file == nullptr) {
        RecordFailure("FtpOpenFileA");
        return kFtpOpenFileFailed;
    }
    char block[kBlockSize];
    // The sink steers the transfer: any code but kGoOn, from here or from Received, ends the loop
    // and is returned to the caller unchanged.
    int32_t code = sink.Opened();
    while (code == DownloadSink::kGoOn) {
        DWORD read = 0;
        if (!InternetReadFile(file.get(), block, kBlockSize, &read)) {
            RecordFailure("InternetReadFile");
            return kFtpTransferFailed;
        }
        // A successful read of zero bytes marks the end of the file, so an empty remote file
        // reaches this line without any call of Received.
        if (read == 0) return kFtpDownloaded;
        // The next read overwrites block, so the sink has to use or copy the bytes before it
        // returns.
        code = sink.Received(block, read);
    }
    return code;
}

bool Session::IsOpen() const { return state_ != nullptr; }

void Session::Close() { state_.reset(); }

}  // namespace ftp
