// Messages, files and numbers for brimlo-cli.
#include "cli_support.h"

#include <cstdio>

#include "commands.h"
#include "firmware/decoder_library.h"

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
    uint32_t base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t result = 0;
    for (const char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        result = result * base + digit;
        if (result > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

std::string FirmwareFailure(const std::string& path, const FirmwareCheck& check) {
    std::string message = path + ": " + DescribeFirmwareCheck(check);
    if (check.fault == FirmwareFault::DecoderMissing) message += " (" + TavikDecoder().Failure() + ")";
    return message;
}
