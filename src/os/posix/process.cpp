// Child processes with posix_spawn; waits with a time-out through a pidfd.
#include "os/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/last_error.h"
#include "os/posix/futex.h"
#include "os/posix/object.h"

// Starts a child, then waits for it or kills it through a handle. The handle leads to an object
// that holds the child's pid and a pidfd, which becomes readable when the child ends and so lets
// poll wait with a time-out. The first successful wait collects the exit status and stores it, and
// later waits and kills rely on that stored state. Each wait or kill holds a reference, so closing
// the handle meanwhile does not destroy the object.
extern char** environ;

namespace os::posix {
namespace {

class ProcessObject final : public Object {
public:
    ProcessObject(pid_t pid, int pidDescriptor)
        : Object(ObjectKind::Process), pid_(pid), pidDescriptor_(pidDescriptor) {}
    ~ProcessObject() override {
        if (pidDescriptor_ >= 0) close(pidDescriptor_);
        // Reap a child that is still running once it ends, so it leaves no
        // zombie behind; nobody waits for it any more.
        if (!reaped_) waitpid(pid_, nullptr, WNOHANG);
    }

    bool Wait(uint32_t timeoutMs, int& exitCode) {
        if (!reaped_) {
            pollfd ready{pidDescriptor_, POLLIN, 0};
            // Fixed once, so a poll interrupted by a signal resumes with the time left instead of
            // the full time-out.
            const timespec deadline = MonotonicAfter(timeoutMs);
            for (;;) {
                const timespec now = MonotonicNow();
                // The nanosecond part may be negative: from 9.9 s to 10.2 s gives 1000 - 700 = 300
                // ms.
                long remaining = (deadline.tv_sec - now.tv_sec) * 1000L +
                                 (deadline.tv_nsec - now.tv_nsec) / 1000000L;
                if (remaining < 0) remaining = 0;
                const int polled = poll(&ready, 1, timeoutMs == UINT32_MAX ? -1 : static_cast<int>(remaining));
                if (polled > 0) break;
                if (polled == 0) return false;
                if (errno != EINTR) {
                    SetLastPlatformError("poll", errno);
                    return false;
                }
            }
            int status = 0;
            if (waitpid(pid_, &status, 0) != pid_) {
                SetLastPlatformError("waitpid", errno);
                return false;
            }
            reaped_ = true;
            // A child that exits with 3 gives 3; one ended by SIGKILL (9) gives 137, as in a
            // shell.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        exitCode = exitCode_;
        return true;
    }

    // After reaping, the kernel may give the pid to another process, so no signal is sent and the
    // call counts as a success.
    bool Kill() { return reaped_ || kill(pid_, SIGKILL) == 0; }

private:
    pid_t pid_;
    int pidDescriptor_;
    bool reaped_ = false;
    int exitCode_ = 0;
};

}  // namespace
}  // namespace os::posix

namespace os {

NativeHandle StartProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // SIGPIPE back to its default action in the child: this process may
    // ignore it (os/closed_output.h), and an ignored signal stays ignored
    // across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        SetLastPlatformError("posix_spawn", error);
        return nullptr;
    }
    const int pidDescriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidDescriptor < 0) {
        SetLastPlatformError("pidfd_open", errno);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return posix::Register(new posix::ProcessObject(pid, pidDescriptor));
}

bool WaitForProcess(NativeHandle process, uint32_t timeoutMs, int& exitCode) {
    auto object = posix::AcquireAs<posix::ProcessObject>(process, posix::ObjectKind::Process);
    return object && object->Wait(timeoutMs, exitCode);
}

bool KillProcess(NativeHandle process) {
    auto object = posix::AcquireAs<posix::ProcessObject>(process, posix::ObjectKind::Process);
    return object && object->Kill();
}

}  // namespace os
