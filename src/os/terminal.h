// Whether the program's standard streams are attached to a terminal (a
// console on Windows), so that a front end can draw a progress bar or ask a
// question there, and print plain lines otherwise.
#pragma once

namespace os {

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

}  // namespace os
