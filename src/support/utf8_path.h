// File names between the program's own UTF-8 texts and std::filesystem.
// A path built from a narrow string is read in the system's narrow encoding,
// which on Windows is the ANSI code page, and .string() may give another:
// these two go through the UTF-8 forms on both systems, so that a name such
// as "Jösé/日本/prüfung_ñ.tfw" comes back as itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "support/latin1_text.h"

// The path that the UTF-8 text names. A text that is no UTF-8 (a name in
// the ANSI code page, from an A-flavoured dialog) is read in the narrow
// encoding, as the narrow calls read it; the UTF-8 conversion would throw.
inline std::filesystem::path Utf8ToPath(std::string_view utf8) {
    if (!IsUtf8(utf8)) return std::filesystem::path(std::string(utf8));
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as UTF-8 text; a wide name that has no UTF-8 form (a lone
// surrogate) in the narrow encoding instead.
inline std::string PathToUtf8Text(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::system_error&) {
        return path.string();
    }
}
