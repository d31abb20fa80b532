// The file name "-": a command that reads a file takes standard input for
// it, and one that writes a file writes standard output, so that commands
// chain through pipes ("brimlo-cli read - | brimlo-cli pack - out.tfw").
// Bytes pass unchanged both ways (os/standard_input.h,
// os/standard_output.h); messages then belong on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether `path` names standard input or output rather than a file.
bool IsStreamPath(const std::string& path);

// How a message names `path`: "standard input" or "standard output" for "-".
std::string ShownInputPath(const std::string& path);
std::string ShownOutputPath(const std::string& path);

// Reads the file at `path` whole (ReadWholeFile, cli_support.h), or
// standard input to its end for "-". False with `error` set ("standard
// input: larger than N bytes").
bool ReadInputFile(const std::string& path, size_t maxSize, std::string& bytes, std::string& error);

// Writes `bytes` as the whole file (WriteWholeFile, cli_support.h), or to
// standard output for "-". False with `error` set.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string& error);

// Standard input copied into a file of a folder of its own, created new in
// the system's temporary folder, for a reader that takes only a file name
// (the decoding library). The folder and the file go when the copy does.
class StandardInputCopy {
public:
    StandardInputCopy() = default;
    ~StandardInputCopy();
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;

    // Reads standard input (at most `maxSize` bytes) into the copy, named
    // `fileName` inside the new folder. False with `error` set; nothing is
    // left behind then.
    bool Make(size_t maxSize, const std::string& fileName, std::string& error);

    // The copy's path; empty before Make succeeded.
    const std::string& Path() const { return path_; }

private:
    void Remove();

    std::string folder_;
    std::string path_;
};
