// Child processes with CreateProcessA.
#include "os/process.h"

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

// Quotes one argument so that the child's command-line parser gives it back
// unchanged (backslashes before a quote are doubled).
std::string QuoteArgument(const std::string& argument) {
    // An empty argument still needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A run of n backslashes before a quote becomes 2n + 1: one backslash and a quote turn
        // into three and the quote. Before other characters the run is copied as it is.
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so a trailing run is doubled; otherwise the last backslash would
    // escape that quote.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace

NativeHandle StartProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) commandLine += " " + QuoteArgument(argument);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information = {};
    // FALSE keeps this process's inheritable handles out of the child.
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &information)) {
        SetLastPlatformError("CreateProcessA", static_cast<long>(GetLastError()));
        return nullptr;
    }
    // The thread handle is not needed; the process handle passes to the caller, who has to close
    // it.
    CloseHandle(information.hThread);
    return information.hProcess;
}

// A null handle, a timeout and a failed call all give false and leave exitCode untouched.
bool WaitForProcess(NativeHandle process, uint32_t timeoutMs, int& exitCode) {
    if (process == nullptr || WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return false;
    exitCode = static_cast<int>(code);
    return true;
}

// Termination finishes asynchronously, so WaitForProcess is still needed to know that the child
// has ended; its exit code is then 137.
bool KillProcess(NativeHandle process) { return process != nullptr && TerminateProcess(process, 137); }

}  // namespace os
