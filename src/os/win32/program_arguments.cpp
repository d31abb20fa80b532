// The command line's words on Windows, from the wide command line
// (CommandLineToArgvW splits it as the C library splits argv) as UTF-8; the
// C library's argv when the wide line cannot be had.
#include "os/program_arguments.h"

#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

#include <shellapi.h>

namespace os {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        if (argc <= 1 || argv == nullptr) return {};
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(win32::Utf8Path(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace os
