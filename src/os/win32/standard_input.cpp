// Standard input on Windows: switched to binary mode for the read, so that
// the C library neither turns CR LF into LF nor ends the input at a Ctrl-Z
// byte, and back afterwards.
#include "os/standard_input.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

#include "os/last_error.h"

namespace os {

InputRead ReadStandardInputBytes(size_t maxBytes, std::string& bytes) {
    bytes.clear();
    const int descriptor = _fileno(stdin);
    const int previous = _setmode(descriptor, _O_BINARY);
    InputRead result = InputRead::Done;
    char chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
        if (got > maxBytes - bytes.size()) {
            result = InputRead::TooLarge;
            break;
        }
        bytes.append(chunk, got);
        if (got == sizeof chunk) continue;
        if (std::ferror(stdin) != 0) {
            SetLastPlatformError("read", errno);
            result = InputRead::Failed;
        }
        break;
    }
    if (previous != -1) _setmode(descriptor, previous);
    if (result != InputRead::Done) bytes.clear();
    return result;
}

}  // namespace os
