// Helpers of the platform layer tests: os_test_child, the second process of
// the cross-process cases; object names that no other test run uses; a
// scoped handle.
#pragma once

#include <string>
#include <vector>

#include "os/handle.h"

namespace ostest {

// Exit codes of os_test_child.
enum ChildExit : int {
    kChildOk = 0,
    kChildTimedOut = 1,
    kChildAbandoned = 2,
    kChildFailed = 3,
    kChildCreatedNew = 4,
    kChildWrongContents = 5,
};

// Starts the child with a command and its arguments; nullptr on failure.
os::NativeHandle StartChild(const std::vector<std::string>& arguments);

// Runs the child to its end (at most 20 s) and returns its exit code, -1
// when it could not be run or did not end in time.
int RunChild(const std::vector<std::string>& arguments);

// "Global\brimlo-test-<tag>-<random>", different for every call.
std::string UniqueName(const std::string& tag);

// Closes a handle at the end of the scope.
class ScopedHandle {
public:
    explicit ScopedHandle(os::NativeHandle handle) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_ != nullptr) os::CloseNativeHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    os::NativeHandle get() const { return handle_; }

private:
    os::NativeHandle handle_;
};

}  // namespace ostest
