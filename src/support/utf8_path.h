// File names between the program's own UTF-8 texts and std::filesystem.
// A path built from a narrow string is read in the system's narrow encoding,
// which on Windows is the ANSI code page, and .string() may give another:
// these two go through the UTF-8 forms on both systems, so that a name such
// as "Jösé/日本/prüfung_ñ.tfw" comes back as itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The path that the UTF-8 text names.
inline std::filesystem::path Utf8ToPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as UTF-8 text.
inline std::string PathToUtf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
