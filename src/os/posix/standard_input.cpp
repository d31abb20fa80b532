// Standard input on Linux: bytes pass unchanged already.
#include "os/standard_input.h"

#include <cerrno>
#include <cstdio>

#include "os/last_error.h"

namespace os {

InputRead ReadStandardInputBytes(size_t maxBytes, std::string& bytes) {
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        if (got > maxBytes - bytes.size()) {
            bytes.clear();
            return InputRead::TooLarge;
        }
        bytes.append(chunk, got);
        if (got == sizeof chunk) continue;
        if (std::ferror(stdin) == 0) return InputRead::Done;
        SetLastPlatformError("read", errno);
        bytes.clear();
        return InputRead::Failed;
    }
}

}  // namespace os
