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
