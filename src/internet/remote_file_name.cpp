// The checks that keep server file names inside the download folder.
#include "internet/remote_file_name.h"

#include <cstddef>

#include "support/ascii_case.h"

namespace {

constexpr size_t kMaxNameLength = 259;

}  // namespace

bool IsUsableRemoteFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    for (const char c : name) {
        // The cast matters where char is signed: a byte of 0x80 or above would be negative there,
        // count as less than 0x20, and get every non-ASCII name refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

bool HasExtension(std::string_view name, std::string_view extension) {
    // Otherwise the subtraction below would wrap and substr would throw.
    if (name.size() < extension.size()) return false;
    return CompareIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension) == 0;
}
