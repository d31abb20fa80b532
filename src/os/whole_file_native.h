// What each backend does for the whole-file writer and reader
// (os/whole_file.h): the file calls themselves. A native file is an intptr_t:
// the descriptor on Linux, the HANDLE on Windows; -1 for none. Every function
// that fails records the failed call with SetLastPlatformError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// Creates `path` as a new file open for writing; fails when anything stands
// at that name, a link too, which is never followed. `exists` tells that
// failure apart. `mode` gives the Linux permission bits. Returns -1 on
// failure.
intptr_t CreateNativeFile(const std::string& path, uint32_t mode, bool& exists);

// Why OpenNativeFileForReading gave no file.
enum class NativeOpenFailure : uint8_t {
    None,
    Missing,     // nothing at that path
    NotRegular,  // a FIFO, a device, a socket: never read, and never waited for
    Failed,      // any other failure, a folder too
};

// Opens the existing regular file at `path` for reading. The open itself
// never waits: a FIFO without a writer or a device that blocks on open is
// refused at once, as is anything else that is not a regular file (checked
// on the opened file, so a name changed in between cannot slip through).
// Returns -1 on failure, the reason in `failure`.
intptr_t OpenNativeFileForReading(const std::string& path, NativeOpenFailure& failure);

// Writes all `size` bytes.
bool WriteNativeFile(intptr_t file, const char* bytes, size_t size);

// Reads at most `size` bytes; `got` is 0 at the end of the file.
bool ReadNativeFile(intptr_t file, char* buffer, size_t size, size_t& got);

// Puts the file's bytes on the disk.
bool SyncNativeFile(intptr_t file);

// Closes the file; false when the system reports a failure of the close.
bool CloseNativeFile(intptr_t file);

// Renames `from` over `to` in one step; an entry at `to`, a link too, is
// replaced.
bool RenameNativeFile(const std::string& from, const std::string& to);

// Puts the folder entry of `path` on the disk after a rename (a no-op where
// the rename itself was written through).
bool SyncNativeFolderOf(const std::string& path);

// Removes the entry at `path`; a link is removed itself.
bool RemoveNativeFile(const std::string& path);

}  // namespace os
