// libFuzzer target for the .tfw container decoder, structure-aware: the
// input gives a text, which is packed into a valid container, and then a
// series of damages that the input chooses (header fields, the CRC, stream
// bytes, a cut, a length that does not fit, bytes after the stream). Random
// bytes alone would never get past the header and CRC checks to the inflate
// and length paths.
//
// What must hold: an undamaged container decodes to its text; whatever a
// check accepts decodes to the same size, and to the very text when the
// damage left the text's size and CRC fields alone; a text larger than the
// buffer is refused before anything is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/tfw_container.h"

namespace {

enum class Damage : uint8_t { HeaderByte, HeaderField, Crc, StreamBytes, Cut, TextSize, Trailing, Count };

void PutField(std::vector<unsigned char>& file, size_t offset, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes && offset + i < file.size(); ++i)
        file[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetField(const std::vector<unsigned char>& file, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(file[offset + i]) << (8 * i);
    return value;
}

void Apply(Damage damage, FuzzedDataProvider& input, std::vector<unsigned char>& file) {
    switch (damage) {
        case Damage::HeaderByte:
            if (file.size() > 0)
                file[input.ConsumeIntegralInRange<size_t>(0, std::min(file.size(), tfw::kHeaderSize) - 1)] =
                    input.ConsumeIntegral<uint8_t>();
            break;
        case Damage::HeaderField: {
            // Version, flags, text size or stream size set to a value of the input's choice.
            static constexpr size_t kFields[][2] = {{tfw::kVersionOffset, 2}, {tfw::kFlagsOffset, 2},
                                                    {tfw::kTextSizeOffset, 4}, {tfw::kStreamSizeOffset, 4}};
            const auto& field = kFields[input.ConsumeIntegralInRange<size_t>(0, 3)];
            PutField(file, field[0], input.ConsumeIntegral<uint32_t>(), field[1]);
            break;
        }
        case Damage::Crc:
            if (file.size() >= tfw::kHeaderSize) {
                const uint32_t flipped = GetField(file, tfw::kTextCrcOffset) ^ input.ConsumeIntegral<uint32_t>();
                PutField(file, tfw::kTextCrcOffset, flipped, 4);
            }
            break;
        case Damage::StreamBytes: {
            if (file.size() <= tfw::kHeaderSize) break;
            const size_t count = input.ConsumeIntegralInRange<size_t>(1, 4);
            for (size_t i = 0; i < count; ++i)
                file[input.ConsumeIntegralInRange<size_t>(tfw::kHeaderSize, file.size() - 1)] ^=
                    input.ConsumeIntegralInRange<uint8_t>(1, 255);
            break;
        }
        case Damage::Cut:
            file.resize(input.ConsumeIntegralInRange<size_t>(0, file.size()));
            break;
        case Damage::TextSize:
            // Off by a little either way, so that the inflate runs and the length check decides.
            if (file.size() >= tfw::kHeaderSize)
                PutField(file, tfw::kTextSizeOffset,
                         GetField(file, tfw::kTextSizeOffset) + input.ConsumeIntegralInRange<int32_t>(-3, 3), 4);
            break;
        case Damage::Trailing: {
            // Bytes after the stream, counted into the stream size or not.
            const size_t extra = input.ConsumeIntegralInRange<size_t>(1, 8);
            for (size_t i = 0; i < extra; ++i) file.push_back(input.ConsumeIntegral<uint8_t>());
            if (input.ConsumeBool() && file.size() >= tfw::kHeaderSize)
                PutField(file, tfw::kStreamSizeOffset, static_cast<uint32_t>(file.size() - tfw::kHeaderSize), 4);
            break;
        }
        case Damage::Count:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The text comes from the front of the input, the damages from its end.
    std::string text = input.ConsumeRandomLengthString(4096);
    if (text.empty()) text = "x";
    std::vector<unsigned char> file;
    if (!tfw::EncodeTfw(text, file)) __builtin_trap();
    const uint32_t packedSize = GetField(file, tfw::kTextSizeOffset);
    const uint32_t packedCrc = GetField(file, tfw::kTextCrcOffset);

    const size_t damages = input.ConsumeIntegralInRange<size_t>(0, 3);
    for (size_t i = 0; i < damages; ++i)
        Apply(static_cast<Damage>(input.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(Damage::Count) - 1)),
              input, file);

    const uint32_t checked = tfw::DecodeTfw(file.data(), file.size(), nullptr, 0);
    if (damages == 0 && checked != text.size()) __builtin_trap();
    if (checked == 0) return 0;
    if (tfw::CheckTfwHeader(file.data(), file.size()) != checked) __builtin_trap();

    std::vector<char> decoded(checked);
    if (tfw::DecodeTfw(file.data(), file.size(), decoded.data(), decoded.size()) != checked) __builtin_trap();
    if (GetField(file, tfw::kTextSizeOffset) == packedSize && GetField(file, tfw::kTextCrcOffset) == packedCrc &&
        std::memcmp(decoded.data(), text.data(), text.size()) != 0)
        __builtin_trap();

    // A null buffer asks for the check alone, so a one-byte text has no smaller buffer to try.
    if (checked == 1) return 0;
    std::vector<char> tooSmall(checked - 1, '#');
    if (tfw::DecodeTfw(file.data(), file.size(), tooSmall.data(), tooSmall.size()) != 0) __builtin_trap();
    if (std::vector<char>(checked - 1, '#') != tooSmall) __builtin_trap();
    return 0;
}
