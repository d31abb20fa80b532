// Writes to one device node from a small pool of threads, in the order they
// were started, so that the next report already waits in the kernel while
// the one before it is carried.
//
// A hidraw node's write() returns only once the device has taken the report
// (or the kernel's USB time-out has passed), and it ignores O_NONBLOCK; a
// thread that waits for each write to end before it writes the next leaves
// the link idle from the moment the transfer ended to the moment its next
// write reaches the host controller, a whole frame when the host controller
// reports the end only at the frame's end. Two writers keep a second report
// queued at the host controller behind the one on the wire.
//
// Order: a writer starts the next write only once the write before it has
// been handed over, that is, once it returned, or once its writer is asleep
// inside that same write() call (the thread's state in /proc, read between
// two looks at a counter the writer raises around the call). A hidraw
// write sleeps there only after its transfer was queued, so the kernel gets
// the reports in the order they were started. Where the state cannot be
// read, a write waits for the one before it to return.
//
// A write that fails withdraws every write queued behind it that no writer
// has taken yet: those end Failed and are not written. A cancelled write
// withdraws only itself. A write that finds
// the node not ready (EAGAIN: a FIFO that is full) is tried again once the
// node is ready, and may still be withdrawn until then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "os/device_file.h"
#include "os/posix/sysfs.h"

namespace os::posix {

// One write handed to the writers. `status` turns from Pending to Done or
// Failed once; `transferred` and `error` are set before it does, and `ended`
// (an eventfd) becomes readable after it.
struct NodeWrite {
    explicit NodeWrite(int endedFd) : ended(endedFd) {}

    std::vector<unsigned char> bytes;
    std::atomic<IoStatus> status{IoStatus::Pending};
    uint32_t transferred = 0;
    int error = 0;  // errno of a failed write; ECANCELED for a withdrawn one
    const ScopedFd ended;
    bool cancelled = false;  // guarded by the writers' lock
};

class NodeWriters {
public:
    // Writers for the node open as `fd`, which must outlive them. No thread
    // runs until the first write.
    explicit NodeWriters(int fd);
    // Withdraws the writes no writer has taken, waits for those being
    // written (a hidraw write for the kernel's own time-out at most) and ends
    // the threads.
    ~NodeWriters();
    NodeWriters(const NodeWriters&) = delete;
    NodeWriters& operator=(const NodeWriters&) = delete;

    // Copies the `size` bytes at `data` and queues them behind the writes
    // not yet handed over. Returns nullptr, with the last platform error
    // set, when no eventfd or thread can be had.
    std::shared_ptr<NodeWrite> Start(const void* data, uint32_t size);

    // Ends `write`: a write no writer has taken is withdrawn (Failed), one
    // that waits for the node to be ready is given up (Failed), one inside
    // write() is waited for. Returns how it ended.
    IoStatus Cancel(const std::shared_ptr<NodeWrite>& write);

private:
    static constexpr size_t kWriters = 2;

    struct Writer {
        std::thread thread;
        ScopedFd stat{-1};              // this thread's /proc stat, -1 when it cannot be read
        std::atomic<uint32_t> calls{0};  // odd while the thread is inside write()
    };

    void Run(Writer& writer);
    bool HandedOverLocked();
    IoStatus Carry(Writer& writer, NodeWrite& write, uint32_t& transferred, int& error);
    void EndLocked(NodeWrite& write, IoStatus status, uint32_t transferred, int error);
    void WithdrawQueuedLocked();
    bool StartThreadsLocked();

    const int fd_;
    ScopedFd wake_{-1};  // eventfd: a writer waiting for the node looks at its write again

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<NodeWrite>> queue_;
    Writer writers_[kWriters];
    bool started_ = false;
    bool stop_ = false;
    // The writer of the write taken last, and whether that write has been
    // handed over; the next write waits until it has.
    Writer* last_ = nullptr;
    bool handedOver_ = true;
};

}  // namespace os::posix
