// Texts of single-byte characters (device strings, paths, status texts) in
// places that need UTF-8, such as JSON: each byte is taken as the Latin-1
// character of the same number, so any bytes at all become valid UTF-8 and
// come back unchanged.
#pragma once

#include <string>
#include <string_view>

// `text` as UTF-8, each byte taken as the character of that number.
std::string Latin1ToUtf8(std::string_view text);

// The bytes that Latin1ToUtf8 made `utf8` from. False, leaving `text` empty,
// when `utf8` is not valid UTF-8 or holds a character above U+00FF.
bool Utf8ToLatin1(std::string_view utf8, std::string& text);

// A file name in a place that needs UTF-8: as it is when it is valid UTF-8
// already, as the program's own paths are on both systems (a name holding
// "ü" is never encoded a second time); any other bytes as Latin1ToUtf8 makes
// them.
std::string PathToUtf8(std::string_view path);

// Whether `text` is valid UTF-8: no stray or missing trail byte, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);
