// Protected files on Windows: the machine-wide files live beside the
// program, so only their kind and size are checked (os/protected_file.h).
#include "os/protected_file.h"

#include <algorithm>

#include "os/last_error.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : value(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    HANDLE Get() const { return value; }

private:
    const HANDLE value;
};

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The attributes of the file at the UTF-8 (or ANSI) `path`, through the wide
// call; INVALID_FILE_ATTRIBUTES with the error set when there are none.
DWORD AttributesOf(const std::string& path) {
    const std::wstring wide = win32::WidePath(path);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide.c_str());
}

}  // namespace

ProtectedRead ReadProtectedFile(const std::string& path, size_t maxBytes, FileKeeper, std::string& bytes) {
    bytes.clear();
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        SetLastPlatformError("GetFileAttributesW", static_cast<long>(error));
        return IsMissing(error) ? ProtectedRead::Missing : ProtectedRead::Failed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ProtectedRead::NotRegular;
    const FileHandle file(CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetLastPlatformError("CreateFileW", static_cast<long>(error));
        return IsMissing(error) ? ProtectedRead::Missing : ProtectedRead::Failed;
    }
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) return ProtectedRead::NotRegular;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        SetLastPlatformError("GetFileSizeEx", static_cast<long>(GetLastError()));
        return ProtectedRead::Failed;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) return ProtectedRead::TooLarge;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) {
            SetLastPlatformError("ReadFile", static_cast<long>(GetLastError()));
            bytes.clear();
            return ProtectedRead::Failed;
        }
        if (got == 0) return ProtectedRead::Done;
        if (bytes.size() + got > maxBytes) {
            bytes.clear();
            return ProtectedRead::TooLarge;
        }
        bytes.append(buffer, got);
    }
}

ProtectedRead CheckProtectedFolder(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        SetLastPlatformError("GetFileAttributesW", static_cast<long>(error));
        return IsMissing(error) ? ProtectedRead::Missing : ProtectedRead::Failed;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ProtectedRead::Done : ProtectedRead::NotRegular;
}

FolderListing ListFolder(const std::string& folder, std::string_view suffix, std::vector<std::string>& names) {
    names.clear();
    const DWORD attributes = AttributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        SetLastPlatformError("GetFileAttributesW", static_cast<long>(error));
        return IsMissing(error) ? FolderListing::Missing : FolderListing::Failed;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(win32::WidePath(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return FolderListing::Done;
        SetLastPlatformError("FindFirstFileW", static_cast<long>(error));
        return FolderListing::Failed;
    }
    do {
        const std::string name = win32::Utf8Path(found.cFileName);
        if (name.empty() || name[0] == '.') continue;
        if (name.size() < suffix.size() || std::string_view(name).substr(name.size() - suffix.size()) != suffix)
            continue;
        names.push_back(name);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        SetLastPlatformError("FindNextFileW", static_cast<long>(error));
        names.clear();
        return FolderListing::Failed;
    }
    std::sort(names.begin(), names.end());
    return FolderListing::Done;
}

}  // namespace os
