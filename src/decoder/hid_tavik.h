// The entry points of the decoding library (HIDTavik.dll on Windows,
// libHIDTavik.so on Linux). The tool loads the library at run time and finds
// these names with C linkage; the types below are what it casts them to.
#pragma once

#include <cstdint>

// tvXes_GetDecodedSize(path, reserved): the size in bytes of the Intel HEX
// text held by the .tfw file at `path` (a NUL-terminated narrow string), as
// its header announces it, checked against the file's length; nothing is
// inflated. 0 when the file cannot be read, its header is not one of this
// format, or `reserved` is not 0.
//
// tvXes_Decode(path, buffer, reserved): inflates the whole file, checks its
// length and CRC-32, writes the text to `buffer` and returns the number of
// bytes written, which for a good file equals the size reported before; a
// damaged stream, which the size query cannot see, gives 0 here. It writes no more bytes than the latest
// tvXes_GetDecodedSize on the same thread reported (the caller sized its
// buffer from that answer): a file that has grown since is refused with 0.
// No NUL is added. 0 on any failure.
extern "C" {
using tvXesGetDecodedSizeFunction = int32_t (*)(const char* path, int32_t reserved);
using tvXesDecodeFunction = int32_t (*)(const char* path, char* buffer, int32_t reserved);
}

constexpr const char* kGetDecodedSizeName = "tvXes_GetDecodedSize";
constexpr const char* kDecodeName = "tvXes_Decode";
