// Reading and changing the signature fixtures.
#include "trust_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

std::string FixturePath(const std::string& name) { return std::string(BRIMLO_SIGNATURE_FIXTURES) + "/" + name; }

std::string FixtureText(const std::string& name) {
    std::ifstream file(FixturePath(name), std::ios::binary);
    EXPECT_TRUE(file) << FixturePath(name) << " is missing: the fixture step (trust_signature_fixtures) makes it";
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<uint8_t> FixtureBytes(const std::string& name) {
    const std::string text = FixtureText(name);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string LineOf(const std::string& text, size_t index) {
    std::istringstream lines(text);
    std::string line;
    for (size_t i = 0; i <= index; ++i) std::getline(lines, line);
    return line;
}

std::string WithLine(const std::string& text, size_t index, const std::string& line) {
    std::istringstream lines(text);
    std::string result;
    std::string current;
    for (size_t i = 0; std::getline(lines, current); ++i) result += (i == index ? line : current) + "\n";
    return result;
}

std::string EncodeBase64(const std::vector<uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t chunk = uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
        text += kAlphabet[chunk >> 18 & 63];
        text += kAlphabet[chunk >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[chunk >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return text;
}

void AddGroupOrder(uint8_t* signature) {
    static constexpr uint8_t kOrder[32] = {0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58, 0xD6, 0x9C, 0xF7,
                                           0xA2, 0xDE, 0xF9, 0xDE, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0x10};
    unsigned carry = 0;
    for (size_t i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + kOrder[i] + carry;
        signature[32 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}
