// The terminal's size through TIOCGWINSZ; its changes through SIGWINCH.
#include "os/terminal_size.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace os {
namespace {

// Lock-free, so the handler may raise it.
std::atomic<bool> resized{false};
std::atomic<bool> watching{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteResize(int) { resized.store(true); }

}  // namespace

int StandardOutputColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void WatchTerminalResize() {
    if (watching.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = NoteResize;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGWINCH, &action, nullptr) != 0) watching = false;
}

bool TakeTerminalResized() { return resized.exchange(false); }

}  // namespace os
