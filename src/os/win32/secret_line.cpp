// A secret line from standard input, with the console's echo off while it is
// typed. A console control event that ends the process while echo is off
// (Ctrl-C, Ctrl-Break, the console closing) first gives the console its mode
// back.
#include "os/secret_line.h"

#include <cstdio>
#include <iostream>

#include "os/win32/windows_headers.h"

namespace os {
namespace {

// Set before the handler is installed and only read by it.
HANDLE consoleInput = nullptr;
DWORD modeToRestore = 0;

// Runs on a thread of its own; FALSE hands the event on to the next handler,
// the system's, which ends the process.
BOOL WINAPI RestoreConsoleMode(DWORD) {
    SetConsoleMode(consoleInput, modeToRestore);
    return FALSE;
}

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
    consoleInput = input;
    modeToRestore = original;
    const bool restoring = SetConsoleCtrlHandler(RestoreConsoleMode, TRUE) != 0;
    const bool silenced = SetConsoleMode(input, original & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    const bool read = ReadLine(line);
    if (silenced) SetConsoleMode(input, original);
    if (restoring) SetConsoleCtrlHandler(RestoreConsoleMode, FALSE);
    // The typed line ending was not echoed either.
    std::fputc('\n', stderr);
    return read;
}

}  // namespace os
