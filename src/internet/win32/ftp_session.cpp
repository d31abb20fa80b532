// The FTP conversation over WinINet: passive mode, binary transfers. The
// handles are WinINet's own, closed with InternetCloseHandle.
#include "internet/ftp_session.h"

#include <string>

#include "internet/remote_file_name.h"
#include "os/last_error.h"
#include "os/win32/windows_headers.h"

#include <wininet.h>

namespace ftp {
namespace {

void RecordFailure(const char* call) { os::SetLastPlatformError(call, static_cast<long>(GetLastError())); }

}  // namespace

Handle OpenInternet(const char* agent) {
    HINTERNET internet = InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (internet == nullptr) RecordFailure("InternetOpenA");
    return internet;
}

Handle ConnectToServer(Handle internet, const char* server, uint16_t port, const char* userName,
                       const char* password) {
    if (internet == nullptr) return nullptr;
    HINTERNET connection = InternetConnectA(static_cast<HINTERNET>(internet), server, port, userName, password,
                                            INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    if (connection == nullptr) RecordFailure("InternetConnectA");
    return connection;
}

bool ChangeDirectory(Handle connection, const char* directory) {
    if (connection == nullptr) return false;
    if (FtpSetCurrentDirectoryA(static_cast<HINTERNET>(connection), directory)) return true;
    RecordFailure("FtpSetCurrentDirectoryA");
    return false;
}

bool FindFiles(Handle connection, const char* extension, std::vector<FoundFile>& files) {
    files.clear();
    if (connection == nullptr) return false;
    const std::string pattern = std::string("*") + extension;
    WIN32_FIND_DATAA found{};
    HINTERNET search = FtpFindFirstFileA(static_cast<HINTERNET>(connection), pattern.c_str(), &found, 0, 0);
    if (search == nullptr) {
        RecordFailure("FtpFindFirstFileA");
        return false;
    }
    do {
        found.cFileName[sizeof found.cFileName - 1] = '\0';
        // The server matched the pattern; check it here too, since servers
        // differ in how they match.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && HasExtension(found.cFileName, extension)) {
            const uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            files.push_back(FoundFile{found.cFileName, size});
        }
    } while (InternetFindNextFileA(search, &found));
    InternetCloseHandle(search);
    return !files.empty();
}

Handle OpenRemoteFile(Handle connection, const char* name) {
    if (connection == nullptr) return nullptr;
    HINTERNET file = FtpOpenFileA(static_cast<HINTERNET>(connection), name, GENERIC_READ,
                                  FTP_TRANSFER_TYPE_BINARY, 0);
    if (file == nullptr) RecordFailure("FtpOpenFileA");
    return file;
}

int32_t ReadRemoteFile(Handle remoteFile, char* buffer, uint32_t size) {
    if (remoteFile == nullptr) return -1;
    DWORD read = 0;
    if (!InternetReadFile(static_cast<HINTERNET>(remoteFile), buffer, size, &read)) {
        RecordFailure("InternetReadFile");
        return -1;
    }
    return static_cast<int32_t>(read);
}

void Close(Handle handle) {
    if (handle != nullptr) InternetCloseHandle(static_cast<HINTERNET>(handle));
}

}  // namespace ftp
