// The system's words for an errno value.
#include <cerrno>
#include <cstring>

#include "os/last_error.h"

namespace os {
namespace {

// strerror_r comes in two forms: the XSI one fills the buffer and returns
// an int, the GNU one returns the text, which may lie elsewhere.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

}  // namespace

std::string SystemErrorText(long code) {
    char buffer[256] = {};
    const char* text = TextOf(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    if (text == nullptr || text[0] == '\0') return "error " + std::to_string(code);
    return text;
}

bool IsRefusedLink(long code) { return code == ELOOP; }

}  // namespace os
