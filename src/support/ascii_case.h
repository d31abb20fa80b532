// Text comparison that ignores the letter case of ASCII letters only: device
// paths and server file names are ASCII, and a byte outside it is compared
// as it stands, whatever the code page.
#pragma once

#include <cstddef>
#include <string_view>

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Below 0, 0 or above 0 as `a` sorts before, equal to or after `b`, bytes
// compared unsigned after LowerAscii.
constexpr int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}
