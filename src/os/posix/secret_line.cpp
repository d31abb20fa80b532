// A secret line from standard input, with the terminal's echo off while it
// is typed. A signal that ends the process while echo is off (Ctrl-C,
// SIGTERM, SIGHUP) first gives the terminal its mode back.
#include "os/secret_line.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iostream>

namespace os {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Set before the handler is installed and only read by it.
termios modeToRestore{};
struct sigaction earlierActions[kSignalCount];

// Gives the terminal its mode back, drops what was typed of the secret, puts
// the signal's earlier action back and raises it again, so the process ends
// as it would have. Only async-signal-safe calls.
void RestoreTerminalAndRaise(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &modeToRestore);
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kEndingSignals[i] == signal) ::sigaction(signal, &earlierActions[i], nullptr);
    }
    ::raise(signal);
}

// Holds RestoreTerminalAndRaise on the ending signals for its lifetime; a
// signal the process ignores stays ignored.
class RestoreOnSignal {
public:
    explicit RestoreOnSignal(const termios& mode) {
        modeToRestore = mode;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndRaise;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i) {
            installed[i] = ::sigaction(kEndingSignals[i], nullptr, &earlierActions[i]) == 0 &&
                           earlierActions[i].sa_handler != SIG_IGN &&
                           ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
    }
    ~RestoreOnSignal() {
        for (size_t i = 0; i < kSignalCount; ++i) {
            if (installed[i]) ::sigaction(kEndingSignals[i], &earlierActions[i], nullptr);
        }
    }
    RestoreOnSignal(const RestoreOnSignal&) = delete;
    RestoreOnSignal& operator=(const RestoreOnSignal&) = delete;

private:
    bool installed[kSignalCount] = {};
};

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
    bool read = false;
    {
        const RestoreOnSignal restore(original);
        const bool silenced = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
        read = ReadLine(line);
        if (silenced) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &original);
    }
    // The typed line ending was not echoed either.
    std::fputc('\n', stderr);
    return read;
}

}  // namespace os
