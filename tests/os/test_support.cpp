// Starting os_test_child from the folder of the running test program.
#include "test_support.h"

#include <random>

#include "os/executable_path.h"
#include "os/process.h"
#include "os/thread.h"

namespace ostest {
namespace {

std::string ChildPath() {
    const std::string self = os::ExecutablePath();
    const bool windowsProgram = self.size() > 4 && self.compare(self.size() - 4, 4, ".exe") == 0;
    return os::ExecutableFolder() + os::PathSeparator() + "os_test_child" +
           (windowsProgram ? ".exe" : "");
}

}  // namespace

os::NativeHandle StartChild(const std::vector<std::string>& arguments) {
    return os::StartProcess(ChildPath(), arguments);
}

int RunChild(const std::vector<std::string>& arguments) {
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

std::string UniqueName(const std::string& tag) {
    static std::mt19937_64 generator{std::random_device{}() ^ os::TickCountMs()};
    return "Global\\brimlo-test-" + tag + "-" + std::to_string(generator());
}

}  // namespace ostest
