// Messages, verbosity and files for brimlo-cli.
#include "cli_support.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "sim/simulated_controller.h"
#include "os/last_error.h"
#include "os/whole_file.h"

namespace {
std::atomic<Verbosity> verbosity{Verbosity::Normal};
std::atomic<void (*)()> lineBreaker{nullptr};
std::mutex lastFailureLock;
std::string lastFailure;  // with lastFailureLock held

void BreakLine() {
    if (void (*breakLine)() = lineBreaker.load()) breakLine();
}
}  // namespace

void SetVerbosity(Verbosity value) { verbosity = value; }

Verbosity CurrentVerbosity() { return verbosity.load(); }

int Fail(const std::string& message) {
    {
        const std::lock_guard guard(lastFailureLock);
        lastFailure = message;
    }
    BreakLine();
    std::fprintf(stderr, "brimlo-cli: %s\n", message.c_str());
    std::fflush(stderr);
    return kExitFailure;
}

std::string LastFailure() {
    const std::lock_guard guard(lastFailureLock);
    return lastFailure;
}

void Warn(const std::string& message) {
    BreakLine();
    std::fprintf(stderr, "brimlo-cli: warning: %s\n", message.c_str());
    std::fflush(stderr);
}

void Note(const std::string& line) {
    BreakLine();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void SetLineBreaker(void (*breakLine)()) { lineBreaker = breakLine; }

std::string WithLineFeeds(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            lines += '\n';
        }
    }
    return lines;
}

bool ReadWholeFile(const std::string& path, size_t maxSize, std::string& bytes, std::string& error) {
    const os::FileRead read = os::ReadWholeFile(path, maxSize, bytes);
    if (read == os::FileRead::Done) return true;
    if (read == os::FileRead::TooLarge) {
        error = path + ": larger than " + std::to_string(maxSize) + " bytes";
    } else if (read == os::FileRead::NotRegular) {
        error = path + ": " + os::kNotRegularFileText;
    } else {
        const char* what = read == os::FileRead::Missing ? ": cannot open the file: " : ": cannot read the file: ";
        error = path + what + os::DescribeLastPlatformError();
    }
    return false;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    if (os::WriteWholeFile(path, bytes, os::kReadableFile)) return true;
    error = path + ": cannot write the file: " + os::DescribeLastPlatformError();
    return false;
}

bool KeepSimulationAfterRun(SimulatedController& simulation, const std::string& memoryOutPath) {
    std::string error;
    bool kept = true;
    if (!simulation.KeepState(true, error)) {
        Fail(error);
        kept = false;
    }
    if (!simulation.WriteMemory(memoryOutPath, error)) {
        Fail(error);
        kept = false;
    }
    return kept;
}
