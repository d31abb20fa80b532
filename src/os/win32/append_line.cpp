// Appending a line on Windows: a handle without FILE_WRITE_DATA writes only
// at the end of the file. Writers of one file also take turns through a lock
// on a byte far beyond its end: not every file system behind these calls
// (Wine's, a network share) places concurrent appends whole, and the lock
// keeps their lines apart there too.
#include "os/append_line.h"

#include "os/last_error.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

// The turn lock's byte, which no history ever reaches.
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kTurnOffsetLow = 0xFFFFFFFE;
// How long a writer waits for its turn; a turn lasts one write.
constexpr ULONGLONG kTurnWaitMs = 2000;

bool Failed(const char* call, DWORD code) {
    SetLastPlatformError(call, static_cast<long>(code));
    return false;
}

// The file and, once taken, the turn lock, given back at the end of the scope.
class AppendingFile {
public:
    explicit AppendingFile(HANDLE opened) : handle(opened) {
        turn.Offset = kTurnOffsetLow;
        turn.OffsetHigh = kTurnOffsetHigh;
    }
    ~AppendingFile() {
        if (locked) UnlockFileEx(handle, 0, 1, 0, &turn);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;
    HANDLE get() const { return handle; }

    // Waits up to kTurnWaitMs for the lock.
    bool TakeTurn() {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn)) {
                locked = true;
                return true;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION || GetTickCount64() - start >= kTurnWaitMs)
                return Failed("LockFileEx", error);
            Sleep(1);
        }
    }

private:
    const HANDLE handle;
    OVERLAPPED turn{};
    bool locked = false;
};

}  // namespace

bool AppendLine(const std::string& path, std::string_view line, uint32_t) {
    if (line.find_first_of("\r\n") != std::string_view::npos) return Failed("WriteFile", ERROR_INVALID_PARAMETER);
    // Read access only for the lock, which needs it. FILE_FLAG_OPEN_REPARSE_POINT
    // opens a link itself, so that the check below refuses it instead of
    // writing where it points.
    const std::wstring wide = win32::WidePath(path);
    if (wide.empty()) return Failed("MultiByteToWideChar", ERROR_INVALID_NAME);
    AppendingFile file(CreateFileW(wide.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Failed("CreateFileW", GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return Failed("GetFileInformationByHandle", GetLastError());
    // Each refusal with its own code, so that the message says which it was.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Failed("CreateFileW", ERROR_CANT_ACCESS_FILE);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Failed("CreateFileW", ERROR_ACCESS_DENIED);
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return Failed("CreateFileW", ERROR_BAD_FILE_TYPE);
    if (!file.TakeTurn()) return false;
    const std::string whole = std::string(line) + "\n";
    DWORD wrote = 0;
    if (!WriteFile(file.get(), whole.data(), static_cast<DWORD>(whole.size()), &wrote, nullptr))
        return Failed("WriteFile", GetLastError());
    if (wrote < whole.size()) {
        // Ends the cut line; a full disk that took part may take one byte.
        DWORD ended = 0;
        WriteFile(file.get(), "\n", 1, &ended, nullptr);
        return Failed("WriteFile", ERROR_WRITE_FAULT);
    }
    return true;
}

}  // namespace os
