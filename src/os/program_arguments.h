// The words of the command line as the program's own texts: UTF-8 on both
// systems, whatever characters a file name holds. On Linux they are the
// bytes the shell passed; on Windows the C library's argv is in the ANSI
// code page, which has no form for most characters, so the words are taken
// from the wide command line instead.
#pragma once

#include <string>
#include <vector>

namespace os {

// The words after the program's name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace os
