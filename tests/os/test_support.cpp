// Starting os_test_child from the folder of the running test program.
#include "test_support.h"

#include <random>

#include "os/event.h"
#include "os/executable_path.h"
#include "os/process.h"
#include "os/thread.h"
#include "os/wait.h"

namespace ostest {
namespace {

// Finds os_test_child beside the running program and runs it as the second process of a test.
// RunChild and HoldingChild both start it through StartChild: the first waits for its exit code,
// the second keeps it alive and learns through a named event that it holds the object. Waits for
// the child are bounded at about 20 s.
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
        // A late child is killed so that it does not run on beside later tests; its handle is
        // closed either way.
        os::KillProcess(child);
        exitCode = -1;
    }
    os::CloseNativeHandle(child);
    return exitCode;
}

HoldingChild::HoldingChild(const std::string& kind, const std::string& name) {
    const std::string readyName = UniqueName("holding-ready");
    // Created before the child starts, so that the name already exists when the child looks for
    // it.
    ScopedHandle ready(os::CreateNamedEvent(readyName, true, false));
    if (ready.get() == nullptr) return;
    child_ = StartChild({"hold", kind, name, readyName});
    if (child_ == nullptr) return;
    // A child that ends instead failed to hold it.
    const os::NativeHandle readyHandle = ready.get();
    int exitCode = 0;
    // At most 1000 slices of 20 ms, so a child that ends early is noticed without sitting out the
    // full 20 s.
    for (int waited = 0; waited < 20000 && !holds_; waited += 20) {
        holds_ = os::WaitForAnyHandle(&readyHandle, 1, 20).IsSignalled();
        if (!holds_ && os::WaitForProcess(child_, 0, exitCode)) return;
    }
}

HoldingChild::~HoldingChild() { Kill(); }

bool HoldingChild::Kill() {
    if (child_ == nullptr) return false;
    os::KillProcess(child_);
    int exitCode = 0;
    const bool ended = os::WaitForProcess(child_, 20000, exitCode);
    os::CloseNativeHandle(child_);
    // Cleared so that a second Kill, such as the destructor's, touches no closed handle.
    child_ = nullptr;
    return ended;
}

std::string UniqueName(const std::string& tag) {
    static std::mt19937_64 generator{std::random_device{}() ^ os::TickCountMs()};
    return "Global\\brimlo-test-" + tag + "-" + std::to_string(generator());
}

}  // namespace ostest
