// Standard output on Windows: switched to binary mode for the write, so that
// the C library does not write each LF as CR LF, and back afterwards.
#include "os/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace os {

bool WriteStandardOutputBytes(std::string_view bytes) {
    std::fflush(stdout);
    const int descriptor = _fileno(stdout);
    const int previous = _setmode(descriptor, _O_BINARY);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    const bool flushed = std::fflush(stdout) == 0;
    if (previous != -1) _setmode(descriptor, previous);
    return written && flushed;
}

}  // namespace os
