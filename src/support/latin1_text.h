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
