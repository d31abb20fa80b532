// Bytes written to the program's standard output exactly as they are: a
// file that a command writes to "-" (Intel HEX with its CR LF line ends) must
// reach a pipe or a redirected file unchanged, which on Windows needs the
// stream in binary mode for the write.
#pragma once

#include <string_view>

namespace os {

// Writes `bytes` to standard output unchanged and flushes it. Returns false
// when not all of them were written (a closed pipe, a full disk).
bool WriteStandardOutputBytes(std::string_view bytes);

}  // namespace os
