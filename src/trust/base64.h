// Base64 as minisign writes its keys and signatures: the standard alphabet
// with "=" padding. Only the one canonical spelling of each byte string is
// read, so two different texts never stand for the same key or signature.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Decodes `text` into `bytes`. False, with `bytes` empty, when the text is
// empty, its length is not a multiple of four, it holds a character outside
// the alphabet (a blank or a line end too), padding stands anywhere but at
// the end, or the bits that padding leaves over are not zero.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& bytes);
