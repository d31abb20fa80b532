// The .tfw firmware container: a 24-byte header, then the Intel HEX text as
// one zlib stream. The layout is described in docs/tfw-format.md. All
// multi-byte header fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tfw {

// Header layout (byte offsets).
constexpr size_t kMagicOffset = 0;          // 8 bytes, kMagic
constexpr size_t kVersionOffset = 8;        // 16-bit format version, kFormatVersion
constexpr size_t kFlagsOffset = 10;         // 16-bit, always 0
constexpr size_t kTextSizeOffset = 12;      // 32-bit size of the decoded text in bytes
constexpr size_t kStreamSizeOffset = 16;    // 32-bit size of the zlib stream in bytes
constexpr size_t kTextCrcOffset = 20;       // 32-bit CRC-32 of the decoded text
constexpr size_t kHeaderSize = 24;

constexpr unsigned char kMagic[8] = {0x89, 'T', 'F', 'W', '\r', '\n', 0x1A, '\n'};
constexpr uint16_t kFormatVersion = 1;

// Largest decoded text a container may hold. Firmware HEX texts are a few
// megabytes at most; the bound keeps every allocation of a decoder small.
constexpr uint32_t kMaxTextSize = 64u * 1024u * 1024u;

// Largest file worth reading as a container: a header and the zlib stream of
// the largest text (zlib's stream is never more than a fraction of a percent
// larger than its input).
constexpr size_t kMaxFileSize = kHeaderSize + kMaxTextSize + kMaxTextSize / 16;

// Packs `text` into a container. Returns false, leaving `file` empty, when
// the text is empty or longer than kMaxTextSize.
bool EncodeTfw(std::string_view text, std::vector<unsigned char>& file);

// Checks the header of a container that is `fileSize` bytes long, given its
// first kHeaderSize bytes in `header` (any bytes when the file is shorter):
// magic, version and flags, a text size in range, and a stream size that is
// exactly the rest of the file. Nothing is inflated. Returns the text size
// the header announces, or 0.
uint32_t CheckTfwHeader(const unsigned char* header, size_t fileSize);

// Checks the container in `file[0, size)` and inflates its text. When
// `output` is null the text is only checked; otherwise it is written to
// `output`, which holds `capacity` bytes. Returns the size of the text, or 0
// when the bytes are not a complete, intact container of this format: wrong
// magic, version or flags, a size out of range, a stream that is cut,
// damaged, longer or shorter than the header says, bytes after the stream,
// a CRC-32 that differs, or a text larger than `capacity`. A text larger
// than `capacity` is refused before anything is written; on other failures
// `output` may hold part of the text.
uint32_t DecodeTfw(const unsigned char* file, size_t size, char* output, size_t capacity);

}  // namespace tfw
