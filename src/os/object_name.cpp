// Checking the names of shared objects.
#include "os/object_name.h"

namespace os {

// Strips at most one prefix, in exact case, before the rest is checked: "Global\Local\x" becomes
// "Local\x", which is then refused for its backslash.
std::string_view ObjectNameWithoutPrefix(std::string_view name) {
    for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
    }
    return name;
}

bool IsValidObjectName(std::string_view name) {
    constexpr size_t kMaxLength = 200;
    const std::string_view bare = ObjectNameWithoutPrefix(name);
    if (bare.empty() || bare.size() > kMaxLength) return false;
    // The length 3 keeps the NUL in the set; without it the text would end there.
    return bare.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace os
