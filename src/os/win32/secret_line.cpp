// A secret line from standard input, with the console's echo off while it is
// typed.
#include "os/secret_line.h"

#include <cstdio>
#include <iostream>

#include "os/win32/windows_headers.h"

namespace os {
namespace {

bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line) && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool ReadSecretLine(const char* prompt, std::string& line) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD original = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &original)) return ReadLine(line);

    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool silenced = SetConsoleMode(input, original & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    const bool read = ReadLine(line);
    if (silenced) SetConsoleMode(input, original);
    // The typed line ending was not echoed either.
    std::fputc('\n', stderr);
    return read;
}

}  // namespace os
