// The file calls of the whole-file writer and reader on Windows. A new file
// is created with CREATE_NEW and FILE_FLAG_OPEN_REPARSE_POINT, so that a link
// at its name makes the create fail instead of being followed; the rename is
// written through, which also puts the folder entry on the disk.
#include "os/last_error.h"
#include "os/whole_file_native.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

HANDLE Handle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// Records the failed call with GetLastError(); false.
bool Failed(const char* call) {
    SetLastPlatformError(call, static_cast<long>(GetLastError()));
    return false;
}

// The most one WriteFile or ReadFile call is given.
constexpr size_t kMaxCallBytes = 1u << 30;

// The wide form of a path for a W call; false, with the failure recorded,
// for a path that converts in neither code page.
bool Widened(const std::string& path, std::wstring& wide) {
    wide = win32::WidePath(path);
    if (!wide.empty()) return true;
    SetLastPlatformError("MultiByteToWideChar", ERROR_INVALID_NAME);
    return false;
}

}  // namespace

intptr_t CreateNativeFile(const std::string& path, uint32_t, bool& exists) {
    exists = false;
    std::wstring wide;
    if (!Widened(path, wide)) return reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = GetLastError();
    exists = file == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
    if (file == INVALID_HANDLE_VALUE) Failed("CreateFileW");
    return reinterpret_cast<intptr_t>(file);
}

intptr_t OpenNativeFileForReading(const std::string& path, NativeOpenFailure& failure) {
    failure = NativeOpenFailure::Failed;
    const std::wstring wide = win32::WidePath(path);
    if (wide.empty()) {
        SetLastPlatformError("MultiByteToWideChar", ERROR_INVALID_NAME);
        return -1;
    }
    // Shared for deleting too, so that a writer may rename over a file that
    // is being read.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) failure = NativeOpenFailure::Missing;
        Failed("CreateFileW");
        return -1;
    }
    // A pipe, a console or another device opened by its name is no file of
    // bytes that ends.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        failure = NativeOpenFailure::NotRegular;
        SetLastPlatformError("GetFileType", ERROR_BAD_FILE_TYPE);
        return -1;
    }
    failure = NativeOpenFailure::None;
    return reinterpret_cast<intptr_t>(file);
}

bool WriteNativeFile(intptr_t file, const char* bytes, size_t size) {
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD part = static_cast<DWORD>(size < kMaxCallBytes ? size : kMaxCallBytes);
        if (!WriteFile(Handle(file), bytes, part, &wrote, nullptr)) return Failed("WriteFile");
        if (wrote == 0) {
            SetLastPlatformError("WriteFile", ERROR_WRITE_FAULT);
            return false;
        }
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

bool ReadNativeFile(intptr_t file, char* buffer, size_t size, size_t& got) {
    DWORD read = 0;
    const DWORD part = static_cast<DWORD>(size < kMaxCallBytes ? size : kMaxCallBytes);
    if (!ReadFile(Handle(file), buffer, part, &read, nullptr)) return Failed("ReadFile");
    got = read;
    return true;
}

bool SyncNativeFile(intptr_t file) { return FlushFileBuffers(Handle(file)) || Failed("FlushFileBuffers"); }

bool CloseNativeFile(intptr_t file) { return CloseHandle(Handle(file)) || Failed("CloseHandle"); }

bool RenameNativeFile(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (!Widened(from, wideFrom) || !Widened(to, wideTo)) return false;
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           Failed("MoveFileExW");
}

bool SyncNativeFolderOf(const std::string&) { return true; }

bool RemoveNativeFile(const std::string& path) {
    std::wstring wide;
    return Widened(path, wide) && (DeleteFileW(wide.c_str()) || Failed("DeleteFileW"));
}

}  // namespace os
