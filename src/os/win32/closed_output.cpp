// A closed reader on Windows: a write to the pipe fails with ERROR_NO_DATA
// and the program goes on by itself.
#include "os/closed_output.h"

namespace os {

bool KeepRunningWhenOutputCloses() { return true; }

}  // namespace os
