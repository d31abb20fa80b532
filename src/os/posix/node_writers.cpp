// The writer threads of one device node and the rule that keeps their
// writes in order.
#include "os/posix/node_writers.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "os/last_error.h"

namespace os::posix {
namespace {

// How often a writer with a write to start looks again whether the write
// before it has been handed over, while that one is on its way into the
// kernel: a few microseconds after its call it sleeps there.
constexpr auto kHandOverLook = std::chrono::microseconds(20);

// Whether the thread whose /proc stat is open as `stat` is asleep (state S
// or D). The state follows the command name, which ends with the line's
// last ')'.
bool Asleep(int stat) {
    char text[512];
    const ssize_t count = pread(stat, text, sizeof text - 1, 0);
    if (count <= 0) return false;
    text[count] = '\0';
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ') return false;
    return close[2] == 'S' || close[2] == 'D';
}

// Makes one eventfd, -1 on failure with the last platform error set.
int MakeEventFd() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) SetLastPlatformError("eventfd", errno);
    return fd;
}

void Signal(int eventFd) {
    const uint64_t one = 1;
    // A full counter is readable already; nothing else can fail here.
    (void)!write(eventFd, &one, sizeof one);
}

void Drain(int eventFd) {
    uint64_t count = 0;
    (void)!read(eventFd, &count, sizeof count);
}

}  // namespace

NodeWriters::NodeWriters(int fd) : fd_(fd) {}

NodeWriters::~NodeWriters() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
        WithdrawQueuedLocked();
        if (wake_.get() >= 0) Signal(wake_.get());
    }
    changed_.notify_all();
    for (Writer& writer : writers_) {
        if (writer.thread.joinable()) writer.thread.join();
    }
}

std::shared_ptr<NodeWrite> NodeWriters::Start(const void* data, uint32_t size) {
    const int ended = MakeEventFd();
    if (ended < 0) return nullptr;
    auto write = std::make_shared<NodeWrite>(ended);
    const auto* bytes = static_cast<const unsigned char*>(data);
    write->bytes.assign(bytes, bytes + size);
    {
        std::lock_guard guard(lock_);
        if (!StartThreadsLocked()) return nullptr;
        queue_.push_back(write);
    }
    changed_.notify_all();
    return write;
}

IoStatus NodeWriters::Cancel(const std::shared_ptr<NodeWrite>& write) {
    std::unique_lock guard(lock_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it != write) continue;
        queue_.erase(it);
        EndLocked(*write, IoStatus::Failed, 0, ECANCELED);
        return IoStatus::Failed;
    }
    write->cancelled = true;
    if (wake_.get() >= 0) Signal(wake_.get());
    changed_.wait(guard, [&] { return write->status.load() != IoStatus::Pending; });
    return write->status.load();
}

bool NodeWriters::StartThreadsLocked() {
    if (started_) return true;
    wake_.reset(MakeEventFd());
    if (wake_.get() < 0) return false;
    // The writers take no signal: a write to a FIFO without a reader then
    // fails with EPIPE instead of raising SIGPIPE on the writer, and stop
    // signals reach the program's own threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    for (Writer& writer : writers_) {
        try {
            writer.thread = std::thread([this, &writer] { Run(writer); });
            started_ = true;
        } catch (const std::system_error& failure) {
            // Fewer writers still write in order, one fewer in flight.
            SetLastPlatformError("pthread_create", failure.code().value());
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started_;
}

bool NodeWriters::HandedOverLocked() {
    if (handedOver_) return true;
    if (last_->stat.get() < 0) return false;
    const uint32_t calls = last_->calls.load();
    if (calls % 2 == 0) return false;  // not inside write(): before it, or waiting for the node
    // Asleep, and still inside the same call: the report is with the kernel.
    handedOver_ = Asleep(last_->stat.get()) && last_->calls.load() == calls;
    return handedOver_;
}

void NodeWriters::Run(Writer& writer) {
    writer.stat.reset(open("/proc/thread-self/stat", O_RDONLY | O_CLOEXEC));
    std::unique_lock guard(lock_);
    for (;;) {
        while (!stop_ && (queue_.empty() || !HandedOverLocked())) {
            // The write before is not handed over yet: it is looked at again
            // shortly, since nothing tells when it goes to sleep in the kernel.
            if (queue_.empty())
                changed_.wait(guard);
            else
                changed_.wait_for(guard, kHandOverLook);
        }
        if (stop_) return;
        std::shared_ptr<NodeWrite> write = queue_.front();
        queue_.pop_front();
        last_ = &writer;
        handedOver_ = false;
        guard.unlock();
        uint32_t transferred = 0;
        int error = 0;
        const IoStatus status = Carry(writer, *write, transferred, error);
        guard.lock();
        if (last_ == &writer) handedOver_ = true;
        if (status == IoStatus::Failed && error != ECANCELED) WithdrawQueuedLocked();
        EndLocked(*write, status, transferred, error);
        changed_.notify_all();
    }
}

IoStatus NodeWriters::Carry(Writer& writer, NodeWrite& write, uint32_t& transferred, int& error) {
    for (;;) {
        writer.calls.fetch_add(1);
        const ssize_t count = ::write(fd_, write.bytes.data(), write.bytes.size());
        const int callError = errno;
        writer.calls.fetch_add(1);
        if (count > 0) {
            transferred = static_cast<uint32_t>(count);
            return IoStatus::Done;
        }
        if (count == 0) {
            error = EPIPE;
            return IoStatus::Failed;
        }
        if (callError == EINTR) continue;
        if (callError != EAGAIN && callError != EWOULDBLOCK) {
            error = callError;
            return IoStatus::Failed;
        }
        pollfd entries[2] = {{fd_, POLLOUT, 0}, {wake_.get(), POLLIN, 0}};
        poll(entries, 2, -1);
        if (entries[1].revents != 0) Drain(wake_.get());
        std::lock_guard guard(lock_);
        if (write.cancelled || stop_) {
            error = ECANCELED;
            return IoStatus::Failed;
        }
    }
}

void NodeWriters::EndLocked(NodeWrite& write, IoStatus status, uint32_t transferred, int error) {
    write.transferred = transferred;
    write.error = error;
    write.status.store(status);
    Signal(write.ended.get());
}

void NodeWriters::WithdrawQueuedLocked() {
    for (const std::shared_ptr<NodeWrite>& queued : queue_) EndLocked(*queued, IoStatus::Failed, 0, ECANCELED);
    queue_.clear();
}

}  // namespace os::posix
