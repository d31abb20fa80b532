// Assembling the vendor command reports and their parameter bytes.
#include "devman/command_report.h"

#include <algorithm>
#include <cstring>

#include "support/little_endian.h"

uint8_t OsCodeParameter(int32_t osVersionCode) {
    switch (osVersionCode) {
        case 6: return 0x01;
        case 7: return 0x02;
        case 11: return 0x03;
        case 13: return 0x04;
        default: return 0x00;
    }
}

uint8_t FeatureSwitchParameter(bool on, bool second) {
    if (second) return on ? 0x03 : 0x04;
    return on ? 0x01 : 0x02;
}

bool ModeParameter(uint32_t modeSelect, uint8_t& parameter) {
    static constexpr uint8_t kModeBytes[4] = {0x01, 0x04, 0x03, 0x02};
    // Only the low three bits count: 0x0A selects entry 2 and gives 0x03, while 0x0C selects 4 and
    // is refused with `parameter` left untouched.
    const uint32_t mode = modeSelect & 7u;
    if (mode >= 4) return false;
    parameter = kModeBytes[mode];
    return true;
}

std::array<uint8_t, kMatrixBlockBytes + 4> MatrixParameters(const void* block, uint32_t sizeX, uint32_t sizeY) {
    std::array<uint8_t, kMatrixBlockBytes + 4> parameters{};
    std::memcpy(parameters.data(), block, kMatrixBlockBytes);
    // The casts keep the low 16 bits without a range check: a size of 0x12345 is stored as the
    // bytes 0x45, 0x23.
    PutLittleEndian16(&parameters[kMatrixBlockBytes], static_cast<uint16_t>(sizeX));
    PutLittleEndian16(&parameters[kMatrixBlockBytes + 2], static_cast<uint16_t>(sizeY));
    return parameters;
}

int32_t AssembleCommandReport(OCVect<char>& report, uint32_t length, CommandCode code, const void* parameters,
                              uint32_t parameterSize) {
    if (length == 0 || report.Reserve(length) == nullptr) {
        report.FreeStorage();
        return 0;
    }
    report.count = length;
    // Clearing the whole capacity, not just `length` bytes, also removes what an earlier, longer
    // report left in reused storage.
    std::memset(report.data, 0, report.capacity);

    uint8_t head[ReportHeader.size() + 1];
    std::memcpy(head, ReportHeader.data(), ReportHeader.size());
    head[ReportHeader.size()] = static_cast<uint8_t>(code);
    std::memcpy(report.data, head, std::min<uint32_t>(length, sizeof head));
    // The length test keeps the unsigned subtraction below from wrapping: a length of 3 would
    // otherwise give a huge remainder and let the copy run past the report. With length 20 and 32
    // parameter bytes, 16 are copied.
    if (parameters != nullptr && length > kCommandParameterOffset)
        std::memcpy(report.data + kCommandParameterOffset, parameters,
                    std::min(parameterSize, length - kCommandParameterOffset));
    return 1;
}
