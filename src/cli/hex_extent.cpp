// Reading where a HEX text's data lies.
#include "hex_extent.h"

#include <algorithm>

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of `count` hex digits at `at`, or -1.
int64_t Field(std::string_view line, size_t at, size_t count) {
    if (at + count > line.size()) return -1;
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = Digit(line[at + i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

HexExtent FindHexExtent(std::string_view text) {
    HexExtent extent;
    uint64_t base = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] != ':') continue;
        const int64_t count = Field(line, 1, 2);
        const int64_t address = Field(line, 3, 4);
        const int64_t type = Field(line, 7, 2);
        if (count < 0 || address < 0 || type < 0) continue;
        if (type == 1) break;
        if (type == 2 || type == 4) {
            const int64_t upper = Field(line, 9, 4);
            if (upper >= 0) base = type == 2 ? static_cast<uint64_t>(upper) << 4 : static_cast<uint64_t>(upper) << 16;
            continue;
        }
        if (type != 0 || count == 0) continue;
        const uint64_t first = base + static_cast<uint64_t>(address);
        const uint64_t last = first + static_cast<uint64_t>(count);
        extent.first = extent.any ? std::min(extent.first, first) : first;
        extent.end = extent.any ? std::max(extent.end, last) : last;
        extent.bytes += static_cast<uint64_t>(count);
        extent.any = true;
    }
    return extent;
}
