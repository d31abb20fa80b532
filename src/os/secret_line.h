// Reading a secret, such as a password, from standard input.
#pragma once

#include <string>

namespace os {

// Reads one line from standard input, without its line ending. When standard
// input is a terminal (a console on Windows), `prompt` is shown on standard
// error first and the typed characters are not echoed; the terminal's
// settings are restored afterwards, also when Ctrl-C or another ending
// signal (SIGTERM, SIGHUP; on Windows a console control event) ends the
// process at the prompt. Returns false when standard input holds no line at
// all.
bool ReadSecretLine(const char* prompt, std::string& line);

}  // namespace os
