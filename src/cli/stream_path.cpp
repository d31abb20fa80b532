// Standard input and output in place of a file.
#include "stream_path.h"

#include "cli_support.h"
#include "os/last_error.h"
#include "os/standard_input.h"
#include "os/standard_output.h"
#include "os/whole_file.h"

bool IsStreamPath(const std::string& path) { return path == "-"; }

std::string ShownInputPath(const std::string& path) { return IsStreamPath(path) ? "standard input" : path; }

std::string ShownOutputPath(const std::string& path) { return IsStreamPath(path) ? "standard output" : path; }

bool ReadInputFile(const std::string& path, size_t maxSize, std::string& bytes, std::string& error) {
    if (!IsStreamPath(path)) return ReadWholeFile(path, maxSize, bytes, error);
    switch (os::ReadStandardInputBytes(maxSize, bytes)) {
        case os::InputRead::Done: return true;
        case os::InputRead::TooLarge:
            error = "standard input: larger than " + std::to_string(maxSize) + " bytes";
            return false;
        case os::InputRead::Failed: break;
    }
    error = "standard input: cannot read it: " + os::DescribeLastPlatformError();
    return false;
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
    if (!IsStreamPath(path)) return WriteWholeFile(path, bytes, error);
    if (os::WriteStandardOutputBytes(bytes)) return true;
    error = "standard output: not all of the bytes could be written";
    return false;
}
