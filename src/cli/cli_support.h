// Helpers shared by the sub-commands of brimlo-cli: exit codes, messages and
// how much the commands print, and whole-file reading and writing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotBack = 3;  // update: verified, but the controller has not come back

// How much a command prints beside its errors and its result (-q, -v,
// -vv), from least to most: each level prints what the one before does.
enum class Verbosity { Quiet, Normal, Verbose, EveryReport };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// Prints "brimlo-cli: MESSAGE" on standard error, on a line of its own
// (a progress bar drawn in place is ended first), and returns kExitFailure.
int Fail(const std::string& message);

// The message of the latest Fail of this process, for a result object that
// repeats it (json_result.h); empty when nothing failed.
std::string LastFailure();

// Prints "brimlo-cli: warning: MESSAGE" on standard error.
void Warn(const std::string& message);

// Prints `line` as it is on standard error, on a line of its own: detail
// that must not mix with a result on standard output.
void Note(const std::string& line);

// Registers the call that ends a progress bar drawn in place, so that a
// message never continues the bar's line; null when no bar is drawn.
void SetLineBreaker(void (*breakLine)());

// `text` with every CR LF (and lone CR) written as LF: the dialog's texts
// on a terminal, where the C library writes the system's own line end.
std::string WithLineFeeds(std::string_view text);

// Reads the whole file into `bytes` (os/whole_file.h). Returns false with
// `error` set when it cannot be opened or read, or holds more than `maxSize`
// bytes.
bool ReadWholeFile(const std::string& path, size_t maxSize, std::string& bytes, std::string& error);

// Writes `bytes` as the whole file, or nothing (os/whole_file.h): a file
// already at `path` is replaced only once the new one is complete. Returns
// false with `error` set on failure.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

class SimulatedController;
// What a run leaves of the simulated controllers: their state file (written
// whatever changed) and their memory as Intel HEX at `memoryOutPath` (none
// when empty). Each failure is printed (Fail); false when there was any.
bool KeepSimulationAfterRun(SimulatedController& simulation, const std::string& memoryOutPath);
