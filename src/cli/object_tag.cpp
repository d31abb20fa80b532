// BRIMLO_OBJECT_TAG.
#include "object_tag.h"

#include <cstdlib>
#include <cstring>

#include "update/single_instance.h"

bool ObjectTag(std::string& tag, std::string& error) {
    const char* value = std::getenv("BRIMLO_OBJECT_TAG");
    tag = value != nullptr ? value : "";
    constexpr size_t kMaxTag = 40;
    bool valid = tag.size() <= kMaxTag;
    for (char c : tag) {
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_');
    }
    if (!valid) error = "BRIMLO_OBJECT_TAG may hold up to 40 letters, digits, '-' and '_'";
    return valid;
}

std::string InstanceMutexName(const std::string& tag) { return kInstanceMutexName + tag; }

std::string AnotherBrimloRunsMessage(const char* command) {
    return std::string("another Brimlo is running on this machine (an update, the dialog or the device manager); ") +
           command + " does not talk to controllers beside it: try again once it has ended";
}
