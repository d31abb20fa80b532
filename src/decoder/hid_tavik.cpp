// The decoding library's two exported entry points: read a .tfw file whole,
// then check and inflate it with the container code. TAVIK_EXPORT, set by the
// build, marks the only names the library exports.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decoder/hid_tavik.h"
#include "decoder/tfw_container.h"

namespace {

// The size the latest tvXes_GetDecodedSize of this thread reported: the
// largest text tvXes_Decode may write into the caller's buffer.
thread_local uint32_t lastReportedSize = 0;

// Largest file worth reading: a header and the zlib stream of the largest
// text (zlib's stream is never more than a fraction of a percent larger than
// its input).
constexpr long kMaxFileSize = static_cast<long>(tfw::kHeaderSize) + tfw::kMaxTextSize + tfw::kMaxTextSize / 16;

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

// Reads the whole file; false when it cannot be opened or read, or is larger
// than any container can be.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
    if (path == nullptr) return false;
    FileCloser holder{std::fopen(path, "rb")};
    if (holder.file == nullptr) return false;
    if (std::fseek(holder.file, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(holder.file);
    if (size < 0 || size > kMaxFileSize) return false;
    if (std::fseek(holder.file, 0, SEEK_SET) != 0) return false;
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), holder.file) != bytes.size()) return false;
    // The file must not have grown while it was read.
    return std::fgetc(holder.file) == EOF;
}

}  // namespace

extern "C" TAVIK_EXPORT int32_t tvXes_GetDecodedSize(const char* path, int32_t reserved) {
    lastReportedSize = 0;
    if (reserved != 0) return 0;
    std::vector<unsigned char> file;
    if (!ReadWholeFile(path, file)) return 0;
    lastReportedSize = tfw::DecodeTfw(file.data(), file.size(), nullptr, 0);
    return static_cast<int32_t>(lastReportedSize);
}

extern "C" TAVIK_EXPORT int32_t tvXes_Decode(const char* path, char* buffer, int32_t reserved) {
    if (reserved != 0 || buffer == nullptr) return 0;
    std::vector<unsigned char> file;
    if (!ReadWholeFile(path, file)) return 0;
    return static_cast<int32_t>(tfw::DecodeTfw(file.data(), file.size(), buffer, lastReportedSize));
}
