// Bytes read from the program's standard input exactly as they come: a file
// that a command reads from "-" (a firmware file, Intel HEX with its CR LF
// line ends) must arrive unchanged from a pipe or a redirected file, which on
// Windows needs the stream in binary mode for the read.
#pragma once

#include <cstddef>
#include <string>

namespace os {

enum class InputRead : unsigned char {
    Done,      // `bytes` holds everything up to the end of the input
    TooLarge,  // more than the bound; nothing is kept
    Failed,    // a read failed; LastPlatformError() names it
};

// Reads standard input to its end into `bytes` when it holds at most
// `maxBytes` bytes. `bytes` is empty unless the result is Done.
InputRead ReadStandardInputBytes(size_t maxBytes, std::string& bytes);

}  // namespace os
