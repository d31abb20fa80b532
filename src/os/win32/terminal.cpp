// Console tests through the C runtime's _isatty.
#include "os/terminal.h"

#include <io.h>
#include <stdio.h>

namespace os {

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace os
