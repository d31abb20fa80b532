// Latin-1 to UTF-8 and back.
#include "support/latin1_text.h"

#include <cstdint>

std::string Latin1ToUtf8(std::string_view text) {
    std::string utf8;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

bool Utf8ToLatin1(std::string_view utf8, std::string& text) {
    text.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            continue;
        }
        // U+0080 to U+00FF are the two-byte forms with lead 0xC2 or 0xC3;
        // anything else is a larger character or no UTF-8 at all.
        const auto trail = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if ((lead != 0xC2 && lead != 0xC3) || (trail & 0xC0) != 0x80) {
            text.clear();
            return false;
        }
        text += static_cast<char>(((lead & 0x03) << 6) | (trail & 0x3F));
        ++i;
    }
    return true;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t trails = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            trails = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trails = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trails = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= trails; ++k) {
            if (i + k >= text.size()) return false;
            const auto trail = static_cast<unsigned char>(text[i + k]);
            if ((trail & 0xC0) != 0x80) return false;
            code = code << 6 | (trail & 0x3F);
        }
        const uint32_t least = trails == 1 ? 0x80 : trails == 2 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += trails + 1;
    }
    return true;
}

std::string PathToUtf8(std::string_view path) { return IsUtf8(path) ? std::string(path) : Latin1ToUtf8(path); }
