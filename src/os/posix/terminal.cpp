// Terminal tests through isatty.
#include "os/terminal.h"

#include <unistd.h>

namespace os {

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace os
