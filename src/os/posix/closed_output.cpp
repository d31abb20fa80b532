// A closed reader on Linux: SIGPIPE ignored, so that the write fails with
// EPIPE instead.
#include "os/closed_output.h"

#include <signal.h>

namespace os {

bool KeepRunningWhenOutputCloses() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

}  // namespace os
