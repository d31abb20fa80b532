// Whether the program's standard streams are attached to a terminal (a
// console on Windows), so that a front end can draw a progress bar or ask a
// question there, and print plain lines otherwise; and reading one answer
// line from standard input that a stop request can cut short.
#pragma once

#include <atomic>
#include <string>

namespace os {

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// Whether standard output is a terminal that takes the carriage return and
// the erase-line sequence (ESC [ K), so that a progress bar can be redrawn
// in place. Linux: a terminal whose TERM is set and not "dumb". Windows: a
// console that accepts virtual-terminal processing (which this turns on).
// Everything else gets plain lines.
bool StandardOutputRedrawsInPlace();

// Reads one line from standard input (without its line end). Returns false
// at the end of the input, on a read error, or once `stop` is raised: on
// Linux the wait looks at `stop` at least every 100 ms; on Windows a console
// line is read as the console gives it, so `stop` is looked at before and
// after.
bool ReadInputLine(std::string& line, const std::atomic<bool>& stop);

}  // namespace os
