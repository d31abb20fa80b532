// The entry points of the decoding library (HIDTavik.dll on Windows,
// libHIDTavik.so on Linux). The tool loads the library at run time and finds
// these names with C linkage; the types below are what it casts them to.
#pragma once

#include <cstdint>

// tvXes_GetDecodedSize(path, reserved): the size in bytes of the Intel HEX
// text held by the .tfw file at `path` (a NUL-terminated narrow string), after
// the whole file has been inflated and its CRC-32 checked. 0 when the file
// cannot be read, is not a complete and intact container, or `reserved` is
// not 0.
//
// tvXes_Decode(path, buffer, reserved): writes the text of the file to
// `buffer` and returns the number of bytes written, which for a good file
// equals the size reported before. It writes no more bytes than the latest
// tvXes_GetDecodedSize on the same thread reported (the caller sized its
// buffer from that answer): a file that has grown since is refused with 0.
// No NUL is added. 0 on any failure.
extern "C" {
using tvXesGetDecodedSizeFunction = int32_t (*)(const char* path, int32_t reserved);
using tvXesDecodeFunction = int32_t (*)(const char* path, char* buffer, int32_t reserved);
}

constexpr const char* kGetDecodedSizeName = "tvXes_GetDecodedSize";
constexpr const char* kDecodeName = "tvXes_Decode";
