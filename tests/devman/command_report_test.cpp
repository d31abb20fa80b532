// The bytes of the vendor command reports: header with MakerVendorId high
// byte first, each code's parameters, zeros after, and reports shorter than
// their content cut at their length.
#include "devman/command_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devman/maker_vendor_id.h"

namespace {

// Both halves are taken from MakerVendorId, so the expected headers follow the constant. A report
// carries kHigh at offset 1 and kLow at offset 2.
const uint8_t kHigh = static_cast<uint8_t>(MakerVendorId >> 8);
const uint8_t kLow = static_cast<uint8_t>(MakerVendorId & 0xFF);

// The reset contents of the integer block: seven little-endian 32-bit values.
std::vector<uint8_t> IdentityBlock() {
    const int32_t values[7] = {1, 0, 0, 0, 1, 0, 1};
    std::vector<uint8_t> block(28);
    for (int i = 0; i < 7; ++i) {
        // Byte b of value i lands at 4 * i + b, so the 1 in values[4] becomes 0x01 at block byte
        // 16. The cast to unsigned makes the shift well defined for a negative value too.
        for (int b = 0; b < 4; ++b) block[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]) >> (8 * b));
    }
    return block;
}

struct AssemblyCase {
    std::string name;
    uint32_t length;
    CommandCode code;
    std::vector<uint8_t> parameters;
    std::vector<uint8_t> expectedStart;  // then zeros up to length
};

// googletest prints a failing parameter through this operator, so a failure shows the case name.
std::ostream& operator<<(std::ostream& out, const AssemblyCase& c) { return out << c.name; }

class Assembly : public testing::TestWithParam<AssemblyCase> {};

TEST_P(Assembly, WritesHeaderCodeParametersThenZeros) {
    const AssemblyCase& c = GetParam();
    OCVect<char> report;
    ASSERT_EQ(AssembleCommandReport(report, c.length, c.code, c.parameters.data(),
                                    static_cast<uint32_t>(c.parameters.size())),
              1);
    ASSERT_EQ(report.count, c.length);
    std::vector<uint8_t> expected = c.expectedStart;
    // resize pads a shorter start with zeros and would silently cut a longer one, so expectedStart
    // has to stay within length for a case to check every byte it lists.
    expected.resize(c.length, 0);
    // The range constructor converts each char to uint8_t, so bytes from 0x80 up, such as 0xA1,
    // compare equal even where char is signed.
    EXPECT_EQ(std::vector<uint8_t>(report.data, report.data + report.count), expected);
}

std::vector<uint8_t> Join(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The temporary block lives until the end of this full expression, long enough for the call to
// read it. The sizes become the last four bytes: 1024 is 0x0400, giving 00 04, and 768 is 0x0300,
// giving 00 03.
const std::array<uint8_t, 32> kMatrix = MatrixParameters(IdentityBlock().data(), 1024, 768);
// Objects at namespace scope in one file are initialised in the order they are defined, so kMatrix
// has to stand above this copy of it.
const std::vector<uint8_t> kMatrixBytes(kMatrix.begin(), kMatrix.end());

// The short lengths probe where the cut falls. 36 is four bytes of header and code plus 32
// parameters, 20 leaves room for 16 parameters, 3 ends before the code, and 1 keeps just 0x06.
INSTANTIATE_TEST_SUITE_P(
    Reports, Assembly,
    testing::Values(
        AssemblyCase{"OsCodeFor7", 65, CommandCode::OsCode, {OsCodeParameter(7)}, {0x06, kHigh, kLow, 0xA1, 0x02}},
        AssemblyCase{"OsCodeForUnknownCodeSendsZeros", 65, CommandCode::OsCode, {OsCodeParameter(8)},
                     {0x06, kHigh, kLow, 0xA1}},
        AssemblyCase{"DownloadModeRequest", 100, CommandCode::DownloadMode, {kDownloadModeValue},
                     {0x06, kHigh, kLow, 0xA2, 0x01}},
        AssemblyCase{"FeatureSwitchSecondOff", 65, CommandCode::FeatureSwitch, {FeatureSwitchParameter(false, true)},
                     {0x06, kHigh, kLow, 0xA3, 0x04}},
        AssemblyCase{"IntegerMatrixWithSizes", 65, CommandCode::IntegerMatrix, kMatrixBytes,
                     Join({0x06, kHigh, kLow, 0xA5}, kMatrixBytes)},
        AssemblyCase{"FloatMatrixExactlyFits", 36, CommandCode::FloatMatrix, kMatrixBytes,
                     Join({0x06, kHigh, kLow, 0xA6}, kMatrixBytes)},
        AssemblyCase{"MatrixCutAtShortReport", 20, CommandCode::IntegerMatrix, kMatrixBytes,
                     Join({0x06, kHigh, kLow, 0xA5}, std::vector<uint8_t>(kMatrixBytes.begin(), kMatrixBytes.begin() + 16))},
        AssemblyCase{"HeaderOnlyReport", 3, CommandCode::ModeByte, {0x01}, {0x06, kHigh, kLow}},
        AssemblyCase{"OneByteReport", 1, CommandCode::ModeByte, {0x01}, {0x06}}),
    [](const testing::TestParamInfo<AssemblyCase>& param) { return param.param.name; });

TEST(CommandReport, ReusedBufferHoldsNothingOfTheEarlierReport) {
    OCVect<char> report;
    // This report leaves nonzero bytes at 20, 28, 33 and 35, so anything not cleared by the next,
    // much shorter content shows up in the loop below.
    ASSERT_EQ(AssembleCommandReport(report, 65, CommandCode::IntegerMatrix, kMatrixBytes.data(), 32), 1);
    const uint8_t mode = 0x03;
    ASSERT_EQ(AssembleCommandReport(report, 65, CommandCode::ModeByte, &mode, 1), 1);
    // The whole storage is zeroed, not only the first `count` bytes.
    for (uint32_t i = 5; i < report.capacity; ++i) ASSERT_EQ(report.data[i], 0) << "byte " << i;
    EXPECT_EQ(static_cast<uint8_t>(report.data[4]), 0x03);
}

TEST(CommandReport, ZeroLengthReleasesTheBuffer) {
    OCVect<char> report;
    ASSERT_EQ(AssembleCommandReport(report, 65, CommandCode::OsCode, nullptr, 0), 1);
    // The report before gave the buffer storage, so the null data checked next must come from this
    // call. Zero length returns 0 where a written report returns 1.
    EXPECT_EQ(AssembleCommandReport(report, 0, CommandCode::OsCode, nullptr, 0), 0);
    EXPECT_EQ(report.data, nullptr);
    EXPECT_EQ(report.count, 0u);
}

TEST(CommandReport, ParameterBytes) {
    EXPECT_EQ(OsCodeParameter(6), 0x01);
    EXPECT_EQ(OsCodeParameter(7), 0x02);
    EXPECT_EQ(OsCodeParameter(11), 0x03);
    EXPECT_EQ(OsCodeParameter(13), 0x04);
    for (int32_t other : {0, 5, 8, 12, 14, -1}) EXPECT_EQ(OsCodeParameter(other), 0x00) << other;

    EXPECT_EQ(FeatureSwitchParameter(true, false), 0x01);
    EXPECT_EQ(FeatureSwitchParameter(false, false), 0x02);
    EXPECT_EQ(FeatureSwitchParameter(true, true), 0x03);
    EXPECT_EQ(FeatureSwitchParameter(false, true), 0x04);

    // Indexed by mode. The bytes do not run in step with the mode: mode 1 gives 0x04 and mode 3
    // gives 0x02.
    const uint8_t modeBytes[4] = {0x01, 0x04, 0x03, 0x02};
    for (uint32_t mode = 0; mode < 8; ++mode) {
        // 0xEE is none of the four mode bytes, so finding it afterwards proves that a refused mode
        // left the output untouched.
        uint8_t parameter = 0xEE;
        EXPECT_EQ(ModeParameter(mode, parameter), mode < 4) << mode;
        EXPECT_EQ(parameter, mode < 4 ? modeBytes[mode] : 0xEE) << mode;
        // Bits above 2 do not change the choice.
        uint8_t high = 0xEE;
        // 1 | 0xF8 is 0xF9 and still gives 0x04, while 4 | 0xF8 is 0xFC and is still refused.
        EXPECT_EQ(ModeParameter(mode | 0xF8, high), mode < 4) << mode;
        EXPECT_EQ(high, parameter) << mode;
    }

    // The last two bytes are the code and the value that the DownloadModeRequest case expects in
    // its report.
    EXPECT_EQ(kPipeDownloadModeRequest, (std::array<uint8_t, 4>{0x89, 0x04, 0xA2, 0x01}));
}

TEST(CommandReport, MatrixSizesAreTheirLow16BitsLittleEndian) {
    const std::vector<uint8_t> block = IdentityBlock();
    // 0x12345 needs 17 bits, so its top 1 is lost and 0x2345 goes out as 45 23. 768 is 0x0300 and
    // goes out as 00 03.
    const std::array<uint8_t, 32> parameters = MatrixParameters(block.data(), 0x12345, 768);
    EXPECT_EQ(std::vector<uint8_t>(parameters.begin(), parameters.begin() + 28), block);
    EXPECT_EQ(parameters[28], 0x45);
    EXPECT_EQ(parameters[29], 0x23);
    EXPECT_EQ(parameters[30], 0x00);
    EXPECT_EQ(parameters[31], 0x03);
}

}  // namespace
