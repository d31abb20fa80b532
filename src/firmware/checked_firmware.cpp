// ReadCheckedFirmware: the one read of a firmware file, the decode of a
// private copy, the validation pass and the search for conflicting records.
#include "firmware/checked_firmware.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "firmware/decoder_library.h"
#include "firmware/download_job.h"
#include "os/private_folder.h"
#include "os/whole_file.h"
#include "support/oc_hand.h"
#include "support/sha256.h"

namespace {

// Extra zero bytes behind the decoded text, as the decoding library's
// callers have always given it.
constexpr size_t kDecodeSlack = 1024;

// The name of the copy in the private folder; the library reads it by name
// only, so any name serves.
constexpr const char* kPrivateCopyName = "firmware.tfw";

// One data record's place among the text's data.
struct DataBlock {
    uint64_t address;
    uint32_t count;
    uint32_t line;
    size_t at;  // of its first byte in the collected bytes
};

// The record among `blocks` before `before` (in address order) that gives
// `address` the value `value`: the earlier of two that disagree.
const DataBlock* FindGiver(const std::vector<DataBlock>& blocks, size_t before, const std::vector<unsigned char>& bytes,
                           uint64_t address, unsigned char value) {
    const DataBlock* giver = nullptr;
    for (size_t i = 0; i < before; ++i) {
        const DataBlock& block = blocks[i];
        if (address < block.address || address >= block.address + block.count) continue;
        if (bytes[block.at + (address - block.address)] != value) continue;
        if (giver == nullptr || block.line < giver->line) giver = &block;
    }
    return giver;
}

}  // namespace

FirmwareFault ReadFirmwareBytes(const std::string& path, std::string& bytes) {
    switch (os::ReadWholeFile(path, kMaxFirmwareFileBytes, bytes)) {
        case os::FileRead::Done: return FirmwareFault::None;
        case os::FileRead::Missing: return FirmwareFault::Missing;
        case os::FileRead::NotRegular: return FirmwareFault::NotRegular;
        case os::FileRead::TooLarge: return FirmwareFault::TooLarge;
        case os::FileRead::Failed: break;
    }
    return FirmwareFault::CannotOpen;
}

FirmwareFault DecodeFirmwareBytes(const std::string& bytes, std::string& text) {
    text.clear();
    const DecoderLibrary& decoder = TavikDecoder();
    if (!decoder.IsLoaded()) return FirmwareFault::DecoderMissing;

    os::PrivateFolder folder;
    std::string copy;
    if (!folder.Create() || !folder.WriteFile(kPrivateCopyName, bytes, copy)) return FirmwareFault::NoPrivateCopy;
    const int32_t size = decoder.GetDecodedSize(copy.c_str());
    if (size <= 0) return FirmwareFault::NotDecodable;

    OCHand_DeleteArray buffer;
    buffer.Reset(new (std::nothrow) char[static_cast<size_t>(size) + kDecodeSlack]());
    if (buffer.IsEmpty()) return FirmwareFault::NoMemory;
    if (decoder.Decode(copy.c_str(), buffer.value) != size) return FirmwareFault::DecodeMismatch;
    text.assign(buffer.value, static_cast<size_t>(size));
    return FirmwareFault::None;
}

std::shared_ptr<const CheckedFirmware> ReadCheckedFirmware(const std::string& path) {
    auto firmware = std::make_shared<CheckedFirmware>();
    firmware->name = path;
    FirmwareCheck& check = firmware->check;
    check.fault = ReadFirmwareBytes(path, firmware->bytes);
    if (check.fault != FirmwareFault::None) return firmware;
    firmware->sha256 = Sha256Hex(firmware->bytes);
    check.fault = DecodeFirmwareBytes(firmware->bytes, firmware->text);
    if (check.fault != FirmwareFault::None) return firmware;

    // The validation pass: a job without regions places nothing.
    DownloadJob validation;
    if (ParseHexText(firmware->text.c_str(), validation, &check) == 1)
        firmware->conflict = FindAddressConflict(firmware->text.c_str());
    return firmware;
}

namespace {

// The data records of the text, each with where its bytes lie in `bytes`;
// false when the text does not walk.
bool CollectDataBlocks(const char* text, std::vector<DataBlock>& blocks, std::vector<unsigned char>& bytes) {
    const auto collect = [&](const HexDataRecord& record) {
        if (record.count == 0) return;
        blocks.push_back(DataBlock{record.address, record.count, record.line, bytes.size()});
        bytes.insert(bytes.end(), record.data, record.data + record.count);
    };
    return WalkHexData(text, collect) == 1;
}

// The conflict at `address`, which the run holds as `held` and
// blocks[index] gives as `value`: told in the order of the two lines.
AddressConflict ConflictAt(const std::vector<DataBlock>& blocks, size_t index, const std::vector<unsigned char>& bytes,
                           uint64_t address, unsigned char held, unsigned char value) {
    const DataBlock& block = blocks[index];
    const DataBlock* giver = FindGiver(blocks, index, bytes, address, held);
    AddressConflict conflict;
    conflict.address = static_cast<uint32_t>(address);
    const bool giverFirst = giver != nullptr && giver->line < block.line;
    const uint32_t otherLine = giver != nullptr ? giver->line : block.line;
    conflict.firstLine = giverFirst ? otherLine : block.line;
    conflict.secondLine = giverFirst ? block.line : otherLine;
    conflict.firstValue = giverFirst ? held : value;
    conflict.secondValue = giverFirst ? value : held;
    return conflict;
}

}  // namespace

std::optional<AddressConflict> FindAddressConflict(const char* text) {
    std::vector<DataBlock> blocks;
    std::vector<unsigned char> bytes;
    if (!CollectDataBlocks(text, blocks, bytes)) return std::nullopt;

    // In address order, records of one address in text order. The bytes seen
    // so far of the run of records that overlap one another are kept in
    // `run`, from `runStart` on; each record is compared where it overlaps
    // them and then extends them.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const DataBlock& a, const DataBlock& b) { return a.address < b.address; });
    std::vector<unsigned char> run;
    uint64_t runStart = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const DataBlock& block = blocks[i];
        if (block.address >= runStart + run.size()) {
            run.clear();
            runStart = block.address;
        }
        for (uint32_t k = 0; k < block.count; ++k) {
            const uint64_t address = block.address + k;
            // Bytes beyond the 32-bit addresses are never placed.
            if (address > UINT32_MAX) break;
            const unsigned char value = bytes[block.at + k];
            const uint64_t offset = address - runStart;
            if (offset == run.size()) {
                run.push_back(value);
                continue;
            }
            if (run[offset] != value) return ConflictAt(blocks, i, bytes, address, run[offset], value);
        }
    }
    return std::nullopt;
}

std::string DescribeAddressConflict(const AddressConflict& conflict) {
    char text[128];
    std::snprintf(text, sizeof text, "line %u and line %u give address 0x%08X two values (0x%02X, then 0x%02X)",
                  static_cast<unsigned>(conflict.firstLine), static_cast<unsigned>(conflict.secondLine),
                  static_cast<unsigned>(conflict.address), static_cast<unsigned>(conflict.firstValue),
                  static_cast<unsigned>(conflict.secondValue));
    return text;
}

std::string DescribeOutsideBytes(uint64_t outsideBytes) {
    if (outsideBytes == 0) return {};
    if (outsideBytes == 1) return "1 byte of the file lies outside every region of the controller and was not written";
    return std::to_string(outsideBytes) +
           " bytes of the file lie outside every region of the controller and were not written";
}
