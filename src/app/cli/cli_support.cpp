// Messages, files and numbers for brimlo-cli.
#include "cli_support.h"

#include <cstdio>

#include "commands.h"
#include "firmware/decoder_library.h"
#include "support/number_text.h"

namespace {

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

}  // namespace

int Fail(const std::string& message) {
    std::fprintf(stderr, "brimlo-cli: %s\n", message.c_str());
    return kExitFailure;
}

int Usage(const char* usage) {
    std::fprintf(stderr, "usage: brimlo-cli %s\n", usage);
    return kExitUsage;
}

bool ReadWholeFile(const std::string& path, size_t maxSize, std::string& bytes, std::string& error) {
    bytes.clear();
    FileCloser holder{std::fopen(path.c_str(), "rb")};
    if (holder.file == nullptr) {
        error = path + ": cannot open the file";
        return false;
    }
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, holder.file)) > 0) {
        if (bytes.size() + got > maxSize) {
            error = path + ": larger than " + std::to_string(maxSize) + " bytes";
            return false;
        }
        bytes.append(chunk, got);
    }
    if (std::ferror(holder.file)) {
        error = path + ": cannot read the file";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    FileCloser holder{std::fopen(path.c_str(), "wb")};
    if (holder.file == nullptr) {
        error = path + ": cannot create the file";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), holder.file) == bytes.size();
    const bool closed = std::fclose(holder.file) == 0;
    holder.file = nullptr;
    if (!written || !closed) {
        error = path + ": cannot write the file";
        return false;
    }
    return true;
}

bool ParseNumber(std::string_view text, uint32_t& value) {
    uint64_t read = 0;
    if (!ParseUnsignedNumber(text, UINT32_MAX, read)) return false;
    value = static_cast<uint32_t>(read);
    return true;
}

std::string FirmwareFailure(const std::string& path, const FirmwareCheck& check) {
    std::string message = path + ": " + DescribeFirmwareCheck(check);
    if (check.fault == FirmwareFault::DecoderMissing) message += " (" + TavikDecoder().Failure() + ")";
    return message;
}
