// Appending a line on Windows: a handle opened with FILE_APPEND_DATA alone
// writes at the end of the file, placed there in one step for each write.
#include "os/append_line.h"

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

// Closes the file at the end of the scope.
class ScopedFile {
public:
    explicit ScopedFile(HANDLE opened) : handle(opened) {}
    ~ScopedFile() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    HANDLE get() const { return handle; }

private:
    const HANDLE handle;
};

bool Failed(const char* call, DWORD code) {
    SetLastPlatformError(call, static_cast<long>(code));
    return false;
}

}  // namespace

bool AppendLine(const std::string& path, std::string_view line, uint32_t) {
    if (line.find_first_of("\r\n") != std::string_view::npos) return Failed("WriteFile", ERROR_INVALID_PARAMETER);
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so that the check
    // below refuses it instead of writing where it points.
    const ScopedFile file(CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return Failed("CreateFileA", GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return Failed("GetFileInformationByHandle", GetLastError());
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(file.get()) != FILE_TYPE_DISK)
        return Failed("CreateFileA", ERROR_CANT_ACCESS_FILE);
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
