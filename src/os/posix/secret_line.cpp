// A secret line from standard input, with the terminal's echo off while it
// is typed.
#include "os/secret_line.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace os {
namespace {

bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line) && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool ReadSecretLine(const char* prompt, std::string& line) {
    termios original{};
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &original) != 0) return ReadLine(line);

    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios silent = original;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    const bool silenced = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
    const bool read = ReadLine(line);
    if (silenced) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &original);
    // The typed line ending was not echoed either.
    std::fputc('\n', stderr);
    return read;
}

}  // namespace os
