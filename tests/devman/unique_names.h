// Object names that no other test run on the machine uses, so that tests
// running side by side never share a named block, event or mutex.
#pragma once

#include <random>
#include <string>

#include "os/thread.h"

namespace devmantest {

// "Global\brimlo-devman-<tag>-<random>", different for every call.
inline std::string UniqueName(const std::string& tag) {
    static std::mt19937_64 generator{std::random_device{}() ^ os::TickCountMs()};
    return "Global\\brimlo-devman-" + tag + "-" + std::to_string(generator());
}

}  // namespace devmantest
