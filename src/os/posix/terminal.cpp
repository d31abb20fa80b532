// Terminal tests through isatty; a line read with poll, so that a stop
// request is seen while nothing is typed.
#include "os/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace os {

// Asks isatty about the standard streams and reads input straight from the descriptor. Bytes are
// taken one at a time, so whatever follows the line stays unread for the next call.
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardOutputRedrawsInPlace() {
    const char* term = std::getenv("TERM");
    return StandardOutputIsTerminal() && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool ReadInputLine(std::string& line, const std::atomic<bool>& stop) {
    constexpr int kLookMs = 100;
    line.clear();
    for (;;) {
        if (stop) return false;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, kLookMs);
        if (ready < 0 && errno != EINTR) return false;
        // A time-out and an interrupted poll both lead back to the test of `stop`.
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // Text before the end of the input counts as a last line: "abc" without a line feed
        // returns true, and the next call returns false.
        if (got <= 0) return !line.empty();
        if (c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace os
