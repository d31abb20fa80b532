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

// Opens the existing file at `path` for reading. Returns -1 on failure;
// `missing` tells whether nothing is at that path.
intptr_t OpenNativeFileForReading(const std::string& path, bool& missing);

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
