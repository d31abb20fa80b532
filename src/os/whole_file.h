// Whole files: a file written whole or not at all, and a file read whole up
// to a bound.
//
// A writer puts the bytes into a temporary file beside the target,
// "TARGET.part", which it creates new: whatever already stands at that name
// (a file left by a writer that was killed, a link, a hard link to another
// file) is removed first and never written through, and no link is followed.
// Once all bytes are in, the file is synced, renamed over the target in one
// step and, on Linux, the folder is synced (Windows renames with
// MOVEFILE_WRITE_THROUGH). A reader therefore sees the earlier file or the
// whole new one, never a part, and a power loss leaves one of the two. A
// target that is a link is itself replaced; the file it points to stays as it
// was.
//
// On any failure before the rename the temporary file is removed and the
// target is untouched; LastPlatformError() (os/last_error.h) names the call
// that failed and the system's code (described as "Permission denied
// (rename failed, 13)").
//
// Writers of one target must not overlap: each removes what stands at the
// temporary name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// Permission bits of a new file on Linux, which the umask narrows further.
// Windows gives a new file the access rules of its folder.
constexpr uint32_t kOwnerOnlyFile = 0600;  // secrets
constexpr uint32_t kReadableFile = 0644;   // everything else

// A file written in pieces and put in place once it is complete. The
// temporary file belongs to the writer until Commit: destroying the writer
// discards it.
class WholeFileWriter {
public:
    WholeFileWriter() = default;
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Discards what this writer had open, then creates the temporary file for
    // `path` with `mode`. False when it cannot be created (a missing folder,
    // no right to write there, a folder at the temporary name).
    bool Open(const std::string& path, uint32_t mode);

    // Appends `bytes`. False when they were not all written, or nothing is
    // open; the temporary file is then discarded, so a later Commit fails.
    bool Append(std::string_view bytes);

    // Syncs the temporary file and renames it over the target, then syncs the
    // folder. False when a step fails or nothing is open. A failure before the
    // rename discards the temporary file and leaves the target as it was; a
    // failure of the folder's sync comes after the rename: the target then
    // holds the new bytes, which a power loss may still undo.
    bool Commit();

    // Removes the temporary file, if any; the target stays as it was.
    void Discard();

    bool IsOpen() const { return file != -1; }

private:
    intptr_t file = -1;  // the backend's file (os/whole_file_native.h)
    std::string target;
    std::string temporary;  // empty once committed or discarded
};

// Writes `bytes` as the whole file at `path`, as a WholeFileWriter does.
bool WriteWholeFile(const std::string& path, std::string_view bytes, uint32_t mode);

enum class FileRead : uint8_t {
    Done,      // `bytes` holds the whole file
    Missing,   // no file at that path; LastPlatformError() names the open
    TooLarge,  // more than the bound; nothing is kept
    NotRegular,  // a FIFO, a device or a socket at that path: refused without waiting
    Failed,    // it could not be opened or read; LastPlatformError() names the call
};

// The words for a FileRead::NotRegular, after "PATH: ".
constexpr const char* kNotRegularFileText = "not a regular file (a FIFO, a device or a socket), so it is not read";

// Reads the regular file at `path` to its end into `bytes` when it holds at
// most `maxBytes` bytes. The file is read until the system says it ends, so
// files whose size the system does not know (sysfs) are read whole too.
// Anything else at the name (a FIFO, a device, a socket) is refused at once
// with NotRegular, without waiting for a writer; a folder is Failed. On
// Windows the path is taken as UTF-8 where it is valid UTF-8, else in the
// system's ANSI code page. `bytes` is empty unless the result is Done.
FileRead ReadWholeFile(const std::string& path, size_t maxBytes, std::string& bytes);

}  // namespace os
