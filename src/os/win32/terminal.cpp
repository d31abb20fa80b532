// Console tests through the C runtime's _isatty; a line through the C++
// stream, which the console hands over once Enter is pressed.
#include "os/terminal.h"

#include "os/win32/windows_headers.h"
// After <windows.h>.
#include <io.h>
#include <stdio.h>

#include <iostream>

namespace os {

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool StandardOutputRedrawsInPlace() {
    if (!StandardOutputIsTerminal()) return false;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) return false;
    return SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool ReadInputLine(std::string& line, const std::atomic<bool>& stop) {
    line.clear();
    if (stop) return false;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return read && !stop;
}

}  // namespace os
