// The exit codes of devman_test_child, and how a test runs it.
#pragma once

#include <string>
#include <vector>

#include "os/executable_path.h"
#include "os/handle.h"
#include "os/process.h"

namespace devmantest {

enum ChildExit : int {
    kChildOk = 0,
    kChildTimedOut = 1,
    kChildFailed = 3,
    kChildCreatedNew = 4,
    kChildWrongContents = 5,
};

// Starts devman_test_child from the test program's own folder; nullptr on
// failure.
inline os::NativeHandle StartChild(const std::vector<std::string>& arguments) {
    const std::string self = os::ExecutablePath();
    const bool windowsProgram = self.size() > 4 && self.compare(self.size() - 4, 4, ".exe") == 0;
    return os::StartProcess(os::ExecutableFolder() + os::PathSeparator() + "devman_test_child" +
                                (windowsProgram ? ".exe" : ""),
                            arguments);
}

// Runs the child to its end (at most 20 s); -1 when it could not be run or
// did not end in time.
inline int RunChild(const std::vector<std::string>& arguments) {
    os::NativeHandle child = StartChild(arguments);
    if (child == nullptr) return -1;
    int exitCode = -1;
    if (!os::WaitForProcess(child, 20000, exitCode)) {
        os::KillProcess(child);
        exitCode = -1;
    }
    os::CloseNativeHandle(child);
    return exitCode;
}

}  // namespace devmantest
