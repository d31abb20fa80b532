// Small HEX and .tfw fixtures for the firmware tests: records with correct
// checksums, and firmware files written to the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/tfw_container.h"

using Bytes = std::vector<unsigned char>;

// One record line ":CCAAAATT<data>SS\r\n" with upper-case digits.
inline std::string Record(uint32_t type, uint32_t address, const Bytes& data) {
    static const char digits[] = "0123456789ABCDEF";
    Bytes all = {static_cast<unsigned char>(data.size()), static_cast<unsigned char>(address >> 8),
                 static_cast<unsigned char>(address), static_cast<unsigned char>(type)};
    all.insert(all.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string line = ":";
    for (unsigned char b : all) {
        sum += b;
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    const unsigned checksum = (0u - sum) & 0xFF;
    line += digits[checksum >> 4];
    line += digits[checksum & 0xF];
    return line + "\r\n";
}

inline std::string Data(uint32_t address, const Bytes& data) { return Record(0, address, data); }
inline std::string Upper(uint16_t upper) {
    return Record(4, 0, {static_cast<unsigned char>(upper >> 8), static_cast<unsigned char>(upper)});
}
inline const std::string kEof = ":00000001FF\r\n";

// A path in the temporary folder that no other test uses.
inline std::string TestFilePath(const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : unique) {
        if (c == '/') c = '_';
    }
    return testing::TempDir() + "brimlo_" + unique + "_" + name;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Packs `text` into a firmware file and returns its path.
inline std::string WriteTfwFile(const std::string& name, std::string_view text) {
    std::vector<unsigned char> file;
    EXPECT_TRUE(tfw::EncodeTfw(text, file));
    const std::string path = TestFilePath(name);
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    return path;
}
