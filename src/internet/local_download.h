// LocalDownload: the local side of one download. The data goes into a
// temporary file beside the target ("NAME.part"), which replaces the target
// only when the download is complete; a download that fails or is stopped
// removes it, so the target is either the earlier file, untouched, or the
// whole new one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class LocalDownload {
public:
    LocalDownload() = default;
    LocalDownload(const LocalDownload&) = delete;
    LocalDownload& operator=(const LocalDownload&) = delete;

    // Removes the temporary file unless Commit succeeded.
    ~LocalDownload();

    // Creates (or empties) the temporary file for `targetPath`. False when it
    // cannot be created.
    bool Open(const std::string& targetPath);

    // Appends `size` bytes. False when they were not all written.
    bool Write(const char* bytes, size_t size);

    // Closes the temporary file and renames it over the target. False when
    // either fails; the temporary file is then removed.
    bool Commit();

    // Closes and removes the temporary file.
    void Discard();

private:
    std::FILE* file = nullptr;
    std::string targetPath;
    std::string temporaryPath;
};
