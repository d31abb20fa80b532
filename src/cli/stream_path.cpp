// Standard input and output in place of a file.
#include "stream_path.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "cli_support.h"
#include "os/last_error.h"
#include "os/standard_input.h"
#include "os/standard_output.h"
#include "os/whole_file.h"

namespace {

// A name no other run picks: the folder is created new, never taken over.
std::string RandomName() {
    std::random_device source;
    const std::string digits = "0123456789abcdef";
    std::string name = "brimlo-";
    for (int i = 0; i < 16; ++i) name += digits[source() % digits.size()];
    return name;
}

}  // namespace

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

StandardInputCopy::~StandardInputCopy() { Remove(); }

void StandardInputCopy::Remove() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
    folder_.clear();
    path_.clear();
}

bool StandardInputCopy::Make(size_t maxSize, const std::string& fileName, std::string& error) {
    Remove();
    std::string bytes;
    if (!ReadInputFile("-", maxSize, bytes, error)) return false;
    std::error_code failure;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(failure);
    if (failure) {
        error = "standard input: no temporary folder to copy it to (" + failure.message() + ")";
        return false;
    }
    for (int attempt = 0; attempt < 8 && folder_.empty(); ++attempt) {
        const std::filesystem::path folder = temporary / RandomName();
        if (std::filesystem::create_directory(folder, failure)) folder_ = folder.string();
    }
    if (folder_.empty()) {
        error = "standard input: cannot make a folder in " + temporary.string() + " to copy it to (" +
                failure.message() + ")";
        return false;
    }
    path_ = (std::filesystem::path(folder_) / fileName).string();
    if (WriteWholeFile(path_, bytes, error)) return true;
    Remove();
    return false;
}
