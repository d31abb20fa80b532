// Writing and reading .tfw containers with zlib.
#include "decoder/tfw_container.h"

#include <zlib.h>

#include <cstring>

#include "support/little_endian.h"

namespace tfw {
namespace {

// Where the next inflated bytes go, and how many may come.
struct OutputSpace {
    unsigned char* chunk;
    uInt room;
};

// The rest of `output`, or the scratch buffer once `output` is full or when
// there is none. One byte of room beyond the announced size shows a stream
// that is longer than the header says.
OutputSpace NextOutput(char* output, uint32_t produced, uint32_t textSize, unsigned char* scratch,
                       size_t scratchSize) {
    if (output != nullptr && produced < textSize)
        return {reinterpret_cast<unsigned char*>(output) + produced, textSize - produced};
    return {scratch, output != nullptr ? 1u : static_cast<uInt>(scratchSize)};
}

// Inflates the stream into `output` (or, when it is null, into a scratch
// buffer) and returns true when it yields exactly `textSize` bytes whose
// CRC-32 is `textCrc`, ends cleanly and uses every byte of `stream`.
bool InflateText(const unsigned char* stream, size_t streamSize, char* output, uint32_t textSize,
                 uint32_t textCrc) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;

    unsigned char scratch[16384];
    z.next_in = const_cast<unsigned char*>(stream);
    z.avail_in = static_cast<uInt>(streamSize);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint32_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        const auto [chunk, room] = NextOutput(output, produced, textSize, scratch, sizeof scratch);
        z.next_out = chunk;
        z.avail_out = room;
        status = inflate(&z, Z_NO_FLUSH);
        const uInt got = room - z.avail_out;
        if (got > textSize - produced) {
            status = Z_DATA_ERROR;
            break;
        }
        crc = crc32(crc, chunk, got);
        produced += got;
        // There is always room for output, so any other status than Z_OK
        // ends the loop: Z_STREAM_END, or an error such as Z_BUF_ERROR for a
        // stream that is cut short.
    }
    const bool complete = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return complete && produced == textSize && crc == textCrc;
}

}  // namespace

bool EncodeTfw(std::string_view text, std::vector<unsigned char>& file) {
    file.clear();
    if (text.empty() || text.size() > kMaxTextSize) return false;

    const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
    uLongf streamSize = compressBound(static_cast<uLong>(text.size()));
    file.resize(kHeaderSize + streamSize);
    if (compress2(file.data() + kHeaderSize, &streamSize, bytes, static_cast<uLong>(text.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        file.clear();
        return false;
    }
    file.resize(kHeaderSize + streamSize);

    std::memcpy(file.data() + kMagicOffset, kMagic, sizeof kMagic);
    PutLittleEndian16(file.data() + kVersionOffset, kFormatVersion);
    PutLittleEndian16(file.data() + kFlagsOffset, 0);
    PutLittleEndian32(file.data() + kTextSizeOffset, static_cast<uint32_t>(text.size()));
    PutLittleEndian32(file.data() + kStreamSizeOffset, static_cast<uint32_t>(streamSize));
    PutLittleEndian32(file.data() + kTextCrcOffset,
                      static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(text.size()))));
    return true;
}

uint32_t CheckTfwHeader(const unsigned char* header, size_t fileSize) {
    if (header == nullptr || fileSize < kHeaderSize) return 0;
    if (std::memcmp(header + kMagicOffset, kMagic, sizeof kMagic) != 0) return 0;
    if (GetLittleEndian16(header + kVersionOffset) != kFormatVersion) return 0;
    if (GetLittleEndian16(header + kFlagsOffset) != 0) return 0;

    const uint32_t textSize = GetLittleEndian32(header + kTextSizeOffset);
    const uint32_t streamSize = GetLittleEndian32(header + kStreamSizeOffset);
    if (textSize == 0 || textSize > kMaxTextSize) return 0;
    if (streamSize != fileSize - kHeaderSize) return 0;
    return textSize;
}

uint32_t DecodeTfw(const unsigned char* file, size_t size, char* output, size_t capacity) {
    const uint32_t textSize = CheckTfwHeader(file, size);
    if (textSize == 0) return 0;
    if (output != nullptr && textSize > capacity) return 0;

    if (!InflateText(file + kHeaderSize, size - kHeaderSize, output, textSize, GetLittleEndian32(file + kTextCrcOffset)))
        return 0;
    return textSize;
}

}  // namespace tfw
