// The rule for names of shared objects, the same on every system: a
// "Global\" or "Local\" prefix, then 1 to 200 characters without '/', '\'
// or NUL.
#pragma once

#include <string_view>

namespace os {

// The part of the name after its "Global\" or "Local\" prefix.
std::string_view ObjectNameWithoutPrefix(std::string_view name);

bool IsValidObjectName(std::string_view name);

}  // namespace os
