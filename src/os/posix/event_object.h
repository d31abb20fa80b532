// The event object of the posix backend. Its futex word holds the signalled
// state in bit 0 and a count of sets above it, so that a waiter that read the
// word before a set never sleeps through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "os/posix/object.h"
#include "os/posix/shared_segment.h"

namespace os::posix {

// The layout of a named event's segment, the same in every process.
struct EventBlock {
    uint32_t magic;
    uint32_t manualReset;
    std::atomic<uint32_t> word;
};
static_assert(sizeof(std::atomic<uint32_t>) == 4);
constexpr uint32_t kEventMagic = 0x54564542;  // "BEVT"

class EventObject final : public Waitable {
public:
    // An unnamed event.
    EventObject(bool manualReset, bool initiallySignalled);
    // A named event over an opened segment.
    explicit EventObject(std::unique_ptr<SharedSegment> segment);

    std::atomic<uint32_t>& Word() override { return *word_; }
    bool SharedWord() const override { return segment_ != nullptr; }
    bool TryTake(uint32_t seen) override;

    void Set();
    void Reset();

private:
    std::unique_ptr<SharedSegment> segment_;  // null for an unnamed event
    std::atomic<uint32_t> localWord_{0};
    std::atomic<uint32_t>* word_;
    bool manualReset_;
};

}  // namespace os::posix
