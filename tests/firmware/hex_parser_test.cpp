// HEX record validation and the placement of data records into region
// images, over small texts.
#include "firmware/hex_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/download_job.h"
#include "hex_fixtures.h"

namespace {

// Runs the HEX text helpers and ParseHexText over tables of small texts built with the Record,
// Data and Upper fixtures. ParseHexText is tested in two modes. With a default job it only checks
// the records, and FirmwareCheck reports the fault and line. With a region table it also places
// data bytes into the images that PrepareRegionImages made beforehand. The validation and mapping
// tables are built by functions, and one loop per table gives each case its own job.
TEST(HexValueTest, ReadsDigitsOfEitherCaseAndOtherCharactersUnchecked) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"7f", 0x7F},
        {"7F", 0x7F},
        {"aBcD", 0xABCD},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"100000000", 0},     // wraps at 32 bits
        {"G0", 23 * 16},      // 'G' - '0' = 23, no digit check
        {"/", 0xFFFFFFFF},    // '/' - '0' = -1 in unsigned arithmetic
    };
    for (const Case& c : cases) EXPECT_EQ(HexValue(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(HexValue(nullptr), 0u);
}

TEST(TrimTrailingBlanksTest, CutsSpacesAndTabsAndReturnsTheEnd) {
    struct Case {
        const char* text;
        const char* trimmed;
        // Set only for the empty text, where the result is a null pointer. A text made of blanks
        // alone is different: it becomes empty and the result points at the start of the buffer.
        bool null;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", false},
        {"abc \t ", "abc", false},
        {" a b\t", " a b", false},
        {" \t ", "", false},
        {"x\n ", "x\n", false},  // only spaces and tabs count as blanks
    };
    for (const Case& c : cases) {
        // Trimming shortens the text in place, so each literal is first copied into a writable
        // buffer. A new case must fit in 31 characters and its terminating zero.
        char buffer[32];
        std::strcpy(buffer, c.text);
        char* end = TrimTrailingBlanks(buffer);
        if (c.null) {
            EXPECT_EQ(end, nullptr) << '"' << c.text << '"';
            continue;
        }
        EXPECT_STREQ(buffer, c.trimmed);
        // The result points at the new terminating zero: "abc \t " is cut to three characters and
        // gives buffer + 3.
        EXPECT_EQ(end, buffer + std::strlen(c.trimmed)) << '"' << c.text << '"';
    }
    EXPECT_EQ(TrimTrailingBlanks(nullptr), nullptr);
}

struct ValidationCase {
    const char* name;
    std::string text;
    int32_t result;
    FirmwareFault fault;
    // Counted from 1. It is 0 on success, and for a missing end-of-file record it is the last line
    // read, so an empty text also gives 0.
    uint32_t line;
};

std::vector<ValidationCase> ValidationCases() {
    // The bytes 03 01 00 00 01 02 03 add up to 0x0A, so this record ends in checksum F6. Cases
    // below reuse it as a valid line before or after the one under test.
    const std::string data = Data(0x0100, {0x01, 0x02, 0x03});
    const std::string bad = ":0300000001020300\r\n";  // checksum should be F7
    // A line holds the colon, eight header digits, two digits per data byte and two checksum
    // digits. That is 11 + 2 * 122 = 255 here and 257 with one more byte; a well-formed record
    // never has 256.
    std::string longest = Data(0, Bytes(122, 0xA5));  // 255 characters before CR LF
    std::string tooLong = Data(0, Bytes(123, 0xA5));  // 257 characters
    std::string lowerCase = data;
    for (char& c : lowerCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string lfOnly = data + kEof;
    // Each pass searches from the start and removes one CR LF pair, so the loop ends when none is
    // left.
    for (size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;) lfOnly.replace(at, 2, "\n");
    std::string crOnly = data + kEof;
    for (size_t at; (at = crOnly.find("\r\n")) != std::string::npos;) crOnly.replace(at, 2, "\r");
    std::string blanks = data;
    // The blanks go in front of the final CR LF, which takes the last two characters, so they
    // trail the checksum on the same line.
    blanks.insert(blanks.size() - 2, " \t  ");

    // The faulty cases put a good record around the bad one so that the reported line matters. A
    // count of 05 needs a line of 11 + 2 * 5 = 21 characters, but that case has 17, so it is too
    // short before its checksum counts. The text after the end-of-file record would fail in
    // several ways if it were read, so passing shows that reading stops there.
    return {
        {"CrLfLines", data + Upper(1) + data + kEof, 1, FirmwareFault::None, 0},
        {"TrailingSpacesAndTabs", blanks + kEof, 1, FirmwareFault::None, 0},
        {"EmptyAndBlankLinesSkipped", "\r\n" + data + " \t\r\n\r\n" + kEof, 1, FirmwareFault::None, 0},
        {"LowerCaseDigits", lowerCase + ":00000001ff\r\n", 1, FirmwareFault::None, 0},
        {"OtherRecordTypesIgnored",
         Record(2, 0, {0x10, 0x00}) + Record(3, 0, {0, 0, 0x12, 0x34}) + Record(5, 0, {0, 0, 0x12, 0x34}) + kEof, 1,
         FirmwareFault::None, 0},
        {"NothingAfterEndOfFileIsRead", data + kEof + "garbage\r\n" + bad + std::string(400, 'x'), 1,
         FirmwareFault::None, 0},
        {"EndOfFileWithoutLineEnding", data + ":00000001FF", 1, FirmwareFault::None, 0},
        {"LongestLine", longest + kEof, 1, FirmwareFault::None, 0},
        {"CrAloneFailsAtTheSecondLine", crOnly, 0, FirmwareFault::NotARecord, 2},
        {"LfAloneIsOneLineWithoutEndOfFile", lfOnly, 0, FirmwareFault::NoEndOfFile, 1},
        {"ChecksumMismatch", data + bad + kEof, 0, FirmwareFault::ChecksumMismatch, 2},
        {"LineWithoutColon", data + "0300000001020300\r\n" + kEof, 0, FirmwareFault::NotARecord, 2},
        {"LineLongerThanTheBuffer", tooLong + kEof, 0, FirmwareFault::LineTooLong, 1},
        {"CountClaimsMoreThanTheLineHolds", ":05010000010203F6\r\n" + kEof, 0, FirmwareFault::RecordTooShort, 1},
        {"RecordWithoutChecksum", data + ":00000001\r\n", 0, FirmwareFault::RecordTooShort, 2},
        {"ColonAlone", ":\r\n" + kEof, 0, FirmwareFault::RecordTooShort, 1},
        {"NoEndOfFileRecord", data + data, 0, FirmwareFault::NoEndOfFile, 2},
        {"TextEndingInCr", data + data.substr(0, data.size() - 1), 0, FirmwareFault::NoEndOfFile, 2},
        {"EmptyText", "", 0, FirmwareFault::NoEndOfFile, 0},
    };
}

TEST(ParseHexTextTest, ValidationPass) {
    for (const ValidationCase& c : ValidationCases()) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        FirmwareCheck check;
        EXPECT_EQ(ParseHexText(c.text.c_str(), job, &check), c.result);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.line, c.line);
    }
}

// Upper 0xFFFF with offset 0xFFF0 puts the 16 bytes at 0xFFFFFFF0 to 0xFFFFFFFF, the very end of
// the 32-bit range. Validation must not depend on a region table, and it must leave the job as it
// was.
TEST(ParseHexTextTest, ValidationPassAcceptsAnyAddressAndStoresNothing) {
    DownloadJob job;
    const std::string text = Upper(0xFFFF) + Data(0xFFF0, Bytes(16, 0x55)) + kEof;
    EXPECT_EQ(ParseHexText(text.c_str(), job), 1);
    for (const RegionImage& image : job.images) EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(job.state, JobIdle);
    EXPECT_STREQ(job.firmwarePath, "");
}

// A mapping case: a region table, a text, and bytes expected in the images.
struct Expected {
    int32_t region;
    // Counted in bytes from the start of the image, not in device addresses.
    size_t offset;
    Bytes bytes;
};

struct MappingCase {
    const char* name;
    int32_t bytesPerAddress;
    // Start and length count device addresses, while record addresses count bytes. With two bytes
    // per address, a region at 0x10 starts at byte 0x20, so a record at 0x24 lands at offset 4.
    std::vector<RegionEntry> regions;
    std::string text;
    std::vector<Expected> expected;
};

// The low digit of each value is its index in the record, so a byte that lands in the wrong place
// can be recognised in a failure message.
const Bytes kD = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
const Bytes kE = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};

// Bytes that no record writes keep the blank pattern, so expected lists include some blanks to
// catch stray writes. In the spare-address case the record covers addresses 2 to 8: A and B fill
// the region's end, C its spare address 4, D to F are dropped, and 0x10 reaches the region at 8.
// With two bytes per address, file bytes 0 to 5 go unchanged to a region at address 5120, which is
// byte 10240, while the region at 0 gets a different layout that starts with file byte 5.
std::vector<MappingCase> MappingCases() {
    return {
        {"DataBeforeTheFirstExtendedAddressUsesUpperZero",
         1,
         {{1, 0x0000, 0x100}, {1, 0x10000, 0x100}},
         Data(0x10, {1, 2, 3}) + Upper(1) + Data(0x0000, {4, 5}) + kEof,
         {{0, 0x0F, {0xFF, 1, 2, 3, 0xFF}}, {1, 0, {4, 5, 0xFF}}}},
        {"BytesOutsideEveryRegionAreDropped",
         1,
         {{1, 0x100, 0x10}},
         Data(0x00F0, Bytes(16, 0x11)) + Data(0x0111, Bytes(16, 0x22)) + kEof,
         {{0, 0, Bytes(16, 0xFF)}}},
        {"RecordStartingBeforeARegionFillsWhatItReaches",
         1,
         {{1, 0x100, 0x10}},
         Data(0x00F8, Bytes(16, 0x11)) + kEof,
         {{0, 0, Bytes(8, 0x11)}, {0, 8, Bytes(8, 0xFF)}}},
        {"RecordPastItsRegionGoesOnInTheNextRegion",
         1,
         {{1, 0, 4}, {1, 4, 4}},
         Data(2, {0xA, 0xB, 0xC, 0xD, 0xE}) + kEof,
         {{0, 0, {0xFF, 0xFF, 0xA, 0xB}}, {1, 0, {0xC, 0xD, 0xE, 0xFF}}}},
        {"RecordPastItsRegionFillsTheSpareAddressAndReachesTheNextRegion",
         1,
         {{1, 0, 4}, {1, 8, 4}},
         Data(2, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10}) + kEof,
         {{0, 0, {0xFF, 0xFF, 0xA, 0xB, 0xC}}, {1, 0, {0x10, 0xFF, 0xFF, 0xFF}}}},
        {"FirstRegionInTableOrderTakesTheRecord",
         1,
         {{1, 0x20, 0x10}, {1, 0x10, 0x20}},
         Data(0x20, {7}) + kEof,
         {{0, 0, {7}}, {1, 0x10, {0xFF}}}},
        {"OneBytePerAddressHasNoSpecialAddresses",
         1,
         {{1, 0, 8}, {1, 5120, 8}},
         Data(0, kD) + Data(5120, kE) + kEof,
         {{0, 0, kD}, {1, 0, kE}}},
        {"TwoBytesPerAddressLaysOutTheFirstSixBytes",
         2,
         {{1, 0, 4}, {1, 5120, 8}},
         Data(0, kD) + kEof,
         {{0, 0, {0xD5, 0x04, 0x04, 0x00, 0x00, 0x00, 0xD6, 0xD7}},
          {1, 0, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xFF, 0x00, 0xFF}}}},
        {"FileBytesOfTheBootCopyAreIgnored",
         2,
         {{1, 0, 4}, {1, 5120, 8}},
         Data(0, kD) + Data(10240, kE) + kEof,
         {{1, 0, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xE6, 0xE7}}}},
        {"PositionsFollowTheIndexWithinTheRecord",
         2,
         {{1, 0, 4}, {1, 5120, 8}},
         Data(1, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}) + kEof,
         {{0, 0, {0xA5, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xA6, 0x00}},
          {1, 0, {0xFF, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0x00}}}},
        {"WithoutABootCopyRegionNoCopyIsMade",
         2,
         {{1, 0, 4}, {1, 5121, 8}},
         Data(0, kD) + kEof,
         {{0, 0, {0xD5, 0x04, 0x04, 0x00, 0x00, 0x00, 0xD6, 0xD7}}, {1, 0, {0xFF, 0x00, 0xFF, 0xFF}}}},
        {"EveryRegionAtTheBootCopyStartGetsTheCopy",
         2,
         {{1, 0, 4}, {1, 5120, 4}, {1, 5120, 4}},
         Data(0, kD) + kEof,
         {{1, 0, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5}}, {2, 0, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5}}}},
        {"ShortBootCopyImagesTakeOnlyWhatFits",
         2,
         {{1, 0, 4}, {1, 5120, 1}, {1, 5120, 0}},
         Data(0, kD) + kEof,
         {{1, 0, {0xD0, 0xD1, 0xD2, 0xD3}}, {2, 0, {0xD0, 0xD1}}}},
        {"TwoBytesPerAddressElsewhereIsPlain",
         2,
         {{1, 0x10, 0x20}},
         Data(0x24, {1, 2, 3, 4, 5}) + kEof,
         {{0, 0, {0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0x00}}}},
    };
}

TEST(ParseHexTextTest, MappingPass) {
    for (const MappingCase& c : MappingCases()) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        job.bytesPerAddress = c.bytesPerAddress;
        job.regionCount = static_cast<int32_t>(c.regions.size());
        for (size_t i = 0; i < c.regions.size(); ++i) job.regions[i] = c.regions[i];
        // The images must exist and be filled with blanks before parsing, because ParseHexText
        // only writes the bytes that records supply.
        ASSERT_EQ(PrepareRegionImages(job), 1);

        FirmwareCheck check;
        ASSERT_EQ(ParseHexText(c.text.c_str(), job, &check), 1) << DescribeFirmwareCheck(check);
        for (const Expected& e : c.expected) {
            const RegionImage& image = job.images[e.region];
            // This stops the test before the next line could copy bytes from beyond the image's
            // end.
            ASSERT_LE(e.offset + e.bytes.size(), image.Size()) << "region " << e.region;
            const Bytes actual(image.Bytes() + e.offset, image.Bytes() + e.offset + e.bytes.size());
            EXPECT_EQ(actual, e.bytes) << "region " << e.region << " at " << e.offset;
        }
    }
}

TEST(ParseHexTextTest, MappingPassRefusesATableItCannotMap) {
    struct Case {
        int32_t bytesPerAddress;
        int32_t regionCount;
    } cases[] = {{0, 1}, {3, 1}, {1, kMaxRegions + 1}};
    // The text is valid in itself, so a refusal can only come from the table.
    const std::string text = Data(0, {1}) + kEof;
    for (const Case& c : cases) {
        DownloadJob job;
        job.bytesPerAddress = c.bytesPerAddress;
        // Only the count goes past kMaxRegions; no entry is stored beyond the array.
        job.regionCount = c.regionCount;
        FirmwareCheck check;
        EXPECT_EQ(ParseHexText(text.c_str(), job, &check), 0);
        EXPECT_EQ(check.fault, FirmwareFault::BadRegionTable);
    }
}

TEST(ParseHexTextTest, MappingPassWritesNothingIntoAbsentImages) {
    // A job whose images were never prepared: the records find their
    // regions, but there is nothing to write into.
    DownloadJob job;
    // Two bytes per address and a region at 5120 send the first six bytes of kD through both the
    // special layout and the copy, so both kinds of write meet a null image.
    job.bytesPerAddress = 2;
    job.regionCount = 2;
    job.regions[0] = {1, 0, 4};
    job.regions[1] = {1, 5120, 4};
    const std::string text = Data(0, kD) + kEof;
    // Missing images are not a fault: the text is still accepted.
    EXPECT_EQ(ParseHexText(text.c_str(), job), 1);
    EXPECT_TRUE(job.images[0].IsNull());
}

}  // namespace
