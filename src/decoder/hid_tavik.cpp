// The decoding library's two exported entry points: the size query reads
// and checks only a .tfw file's header; the decode reads the file whole, then
// checks and inflates it with the container code, so that a file is inflated
// once per size query and decode. TAVIK_EXPORT, set by the build, marks the
// only names the library exports.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decoder/hid_tavik.h"
#include "decoder/tfw_container.h"

namespace {

// The size the latest tvXes_GetDecodedSize of this thread reported: the
// largest text tvXes_Decode may write into the caller's buffer.
thread_local uint32_t lastReportedSize = 0;

constexpr long kMaxFileSize = static_cast<long>(tfw::kMaxFileSize);

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

// The library reads files on its own rather than through the platform
// layer's reader (os/whole_file.h): other programs load it by name, so it
// carries nothing but the container code and zlib, and its size query needs
// the file's length before it reads only the header.
//
// Opens the file and tells its length, leaving it positioned at its start;
// false when it cannot be opened or is larger than any container can be.
bool OpenSized(const char* path, FileCloser& holder, size_t& size) {
    if (path == nullptr) return false;
    holder.file = std::fopen(path, "rb");
    if (holder.file == nullptr) return false;
    if (std::fseek(holder.file, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(holder.file);
    if (length < 0 || length > kMaxFileSize) return false;
    if (std::fseek(holder.file, 0, SEEK_SET) != 0) return false;
    size = static_cast<size_t>(length);
    return true;
}

// Reads the whole file; false when it cannot be opened or read, or is larger
// than any container can be.
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
    FileCloser holder{nullptr};
    size_t size = 0;
    if (!OpenSized(path, holder, size)) return false;
    bytes.resize(size);
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), holder.file) != bytes.size()) return false;
    // The file must not have grown while it was read.
    return std::fgetc(holder.file) == EOF;
}

// The text size that the file's header announces, checked against the
// file's length; 0 when the file cannot be read or the header is not right.
uint32_t ReadHeaderTextSize(const char* path) {
    FileCloser holder{nullptr};
    size_t size = 0;
    if (!OpenSized(path, holder, size) || size < tfw::kHeaderSize) return 0;
    unsigned char header[tfw::kHeaderSize];
    if (std::fread(header, 1, sizeof header, holder.file) != sizeof header) return 0;
    return tfw::CheckTfwHeader(header, size);
}

}  // namespace

extern "C" TAVIK_EXPORT int32_t tvXes_GetDecodedSize(const char* path, int32_t reserved) {
    lastReportedSize = 0;
    if (reserved != 0) return 0;
    lastReportedSize = ReadHeaderTextSize(path);
    return static_cast<int32_t>(lastReportedSize);
}

extern "C" TAVIK_EXPORT int32_t tvXes_Decode(const char* path, char* buffer, int32_t reserved) {
    if (reserved != 0 || buffer == nullptr) return 0;
    std::vector<unsigned char> file;
    if (!ReadWholeFile(path, file)) return 0;
    return static_cast<int32_t>(tfw::DecodeTfw(file.data(), file.size(), buffer, lastReportedSize));
}
