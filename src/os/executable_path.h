// Where the running program lives.
#pragma once

#include <string>

namespace os {

// Full path of the running executable; empty when the system cannot tell.
std::string ExecutablePath();

// The folder holding the running executable, without a trailing separator;
// empty when unknown.
std::string ExecutableFolder();

// The separator of path components on this system.
char PathSeparator();

}  // namespace os
