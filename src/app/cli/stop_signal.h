// Ctrl-C and SIGTERM for the brimlo-cli commands that run until stopped:
// the signal only raises a flag, and the command's loop, which never waits
// longer than a moment at a time, looks at it and ends in order.
#pragma once

// Installs the handlers for SIGINT and SIGTERM (on Windows, Ctrl-C and
// Ctrl-Break arrive as SIGINT).
void InstallStopSignalHandlers();

// True once one of them has arrived.
bool StopSignalled();
