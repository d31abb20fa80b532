// The console window's width from its screen buffer information; a resize
// is a width other than the one seen at the last look.
#include "os/terminal_size.h"

#include <atomic>

#include "os/win32/windows_headers.h"

namespace os {
namespace {

std::atomic<int> lastColumns{0};

}  // namespace

int StandardOutputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void WatchTerminalResize() { lastColumns = StandardOutputColumns(); }

bool TakeTerminalResized() {
    const int columns = StandardOutputColumns();
    return lastColumns.exchange(columns) != columns;
}

}  // namespace os
