// Device node watches on Linux: inotify on /dev. The kernel creates a hidraw
// node as the device arrives and removes it as it leaves; udev then gives a
// new node its owner and mode, which is when this process can open it, so
// that change is told too.
#include "os/device_node_watch.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "os/device_node_watch_native.h"
#include "os/event.h"
#include "os/last_error.h"
#include "os/posix/sysfs.h"

namespace os::posix {
namespace {

constexpr const char* kDeviceFolder = "/dev";
constexpr const char* kNodePrefix = "hidraw";

class InotifyWatch final : public SystemNodeWatch {
public:
    InotifyWatch(int inotify, int stop, NativeHandle event) : inotify_(inotify), stop_(stop), event_(event) {}
    ~InotifyWatch() override {
        const uint64_t one = 1;
        (void)!write(stop_.get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
    }

    bool Start() {
        // The thread takes no signal: they are for the program's own threads.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        bool started = true;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error& failure) {
            SetLastPlatformError("pthread_create", failure.code().value());
            started = false;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return started;
    }

private:
    void Run() {
        for (;;) {
            pollfd entries[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            if (poll(entries, 2, -1) < 0 && errno != EINTR) return;
            if (entries[1].revents != 0) return;
            if (entries[0].revents != 0 && ReadNotices()) SetEventObject(event_);
        }
    }

    // Reads what inotify has; true when a hidraw node is among the names.
    bool ReadNotices() {
        alignas(inotify_event) char buffer[4096];
        bool hidraw = false;
        for (;;) {
            const ssize_t count = read(inotify_.get(), buffer, sizeof buffer);
            if (count <= 0) return hidraw;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((notice->mask & IN_Q_OVERFLOW) != 0) hidraw = true;
                if (notice->len > 0 && std::strncmp(notice->name, kNodePrefix, std::strlen(kNodePrefix)) == 0)
                    hidraw = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            }
        }
    }

    ScopedFd inotify_;
    ScopedFd stop_;
    const NativeHandle event_;
    std::thread thread_;
};

}  // namespace
}  // namespace os::posix

namespace os {

std::unique_ptr<SystemNodeWatch> WatchSystemNodes(NativeHandle event) {
    posix::ScopedFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify.get() < 0) {
        SetLastPlatformError("inotify_init1", errno);
        return nullptr;
    }
    if (inotify_add_watch(inotify.get(), posix::kDeviceFolder, IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        SetLastPlatformError("inotify_add_watch", errno);
        return nullptr;
    }
    posix::ScopedFd stop(eventfd(0, EFD_CLOEXEC));
    if (stop.get() < 0) {
        SetLastPlatformError("eventfd", errno);
        return nullptr;
    }
    auto watch = std::make_unique<posix::InotifyWatch>(inotify.release(), stop.release(), event);
    if (!watch->Start()) return nullptr;
    return watch;
}

}  // namespace os
