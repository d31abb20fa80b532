// Helpers of the platform layer tests: os_test_child, the second process of
// the cross-process cases; object names that no other test run uses; a
// scoped handle; a child that holds a named object until it is killed.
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

// os_test_child holding the named object of `kind` (its "hold" command: a
// mutex taken, an event, a mapping of 4096 bytes) from the constructor until
// Kill or the end of the scope.
class HoldingChild {
public:
    HoldingChild(const std::string& kind, const std::string& name);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // True once the child holds the object (waits up to 20 s for it).
    bool Holds() const { return holds_; }
    // Kills the child and waits for its end; true when it ended.
    bool Kill();

private:
    os::NativeHandle child_ = nullptr;
    bool holds_ = false;
};

}  // namespace ostest
