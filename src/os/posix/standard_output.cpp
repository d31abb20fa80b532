// Standard output on Linux: bytes pass unchanged already.
#include "os/standard_output.h"

#include <cstdio>

namespace os {

bool WriteStandardOutputBytes(std::string_view bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace os
