// The command line's words on Linux: argv as it came.
#include "os/program_arguments.h"

namespace os {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (argc <= 1 || argv == nullptr) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace os
