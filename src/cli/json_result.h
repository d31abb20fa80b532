// The one JSON object that a command's --json prints as its result: the
// command's own keys beside "outcome" (one word), "exitCode" (the program's
// exit code) and "message" (what went wrong, null when nothing did), and
// "schema" (state_format.h: JsonLine). A value the run did not come to is
// null, never a zero or an empty text that would look like a real one.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// A text, or null when it is empty; Latin-1 bytes become UTF-8.
nlohmann::json TextOrNull(const std::string& text);

// Prints `fields` with the outcome, the exit code and the message as one
// line on standard output. Returns `exitCode`.
int PrintJsonResult(nlohmann::json fields, const std::string& outcome, int exitCode, const std::string& message);
