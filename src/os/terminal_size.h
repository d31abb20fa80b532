// The width of the terminal that standard output is, and word of its
// changes, so that a line redrawn in place can be cut to fit and drawn again
// when the window is resized.
#pragma once

namespace os {

// The columns of the terminal (console window) standard output is; 0 when
// it is none or tells no size.
int StandardOutputColumns();

// From now on, a change of the terminal's size is noted for
// TakeTerminalResized. Linux: a SIGWINCH handler that only raises a flag
// (installed with SA_RESTART, so that system calls it lands in are taken up
// again where the system can); a second call does nothing. Windows: the
// console has no such signal, so each look compares the window's width with
// the one seen before.
void WatchTerminalResize();

// Whether the terminal was resized since the last call; clears the note.
bool TakeTerminalResized();

}  // namespace os
