// Events: a futex word each, in the process or in a named segment.
#include "os/event.h"

#include <cerrno>

#include "os/last_error.h"
#include "os/posix/event_object.h"
#include "os/posix/futex.h"

namespace os::posix {

// Keeps each event as one atomic word that waiters sleep on through a futex. The word lies in the
// object itself or, for a named event, in a segment that other processes can open. Set changes the
// word and then wakes every waiter, and TryTake decides which of them gets the signal. Callers
// hold only handles, which the functions at the end turn back into event objects.
EventObject::EventObject(bool manualReset, bool initiallySignalled)
    : Waitable(ObjectKind::Event), word_(&localWord_), manualReset_(manualReset) {
    localWord_.store(initiallySignalled ? 1u : 0u);
}

EventObject::EventObject(std::unique_ptr<SharedSegment> segment)
    : Waitable(ObjectKind::Event), segment_(std::move(segment)) {
    auto* block = static_cast<EventBlock*>(segment_->Base());
    word_ = &block->word;
    // The mode is read from the segment, so whoever opens an existing event follows what is stored
    // there and not its own argument.
    manualReset_ = block->manualReset != 0;
}

bool EventObject::TryTake(uint32_t seen) {
    if ((seen & 1u) == 0) return false;
    if (manualReset_) return true;
    // An auto-reset event goes to one taker: the exchange clears bit 0 only while the word is
    // still what the caller read, and a loser gets false.
    return word_->compare_exchange_strong(seen, seen & ~1u);
}

void EventObject::Set() {
    uint32_t seen = word_->load();
    while ((seen & 1u) == 0) {
        // The count rises together with bit 0: 4 becomes 7, and a reset then leaves 6, so a waiter
        // that read 4 still sees a change.
        if (word_->compare_exchange_weak(seen, (seen | 1u) + 2u)) {
            FutexWakeAll(*word_, SharedWord());
            return;
        }
    }
}

void EventObject::Reset() { word_->fetch_and(~1u); }

}  // namespace os::posix

namespace os {

NativeHandle CreateEventObject(bool manualReset, bool initiallySignalled) {
    return posix::Register(new posix::EventObject(manualReset, initiallySignalled));
}

NativeHandle CreateNamedEvent(std::string_view name, bool manualReset, bool initiallySignalled,
                              bool* createdNew) {
    const std::string posixName = posix::PosixObjectName(name);
    if (posixName.empty()) {
        SetLastPlatformError("CreateNamedEvent", EINVAL);
        return nullptr;
    }
    auto segment = std::make_unique<posix::SharedSegment>();
    const bool opened = segment->Open(posixName, sizeof(posix::EventBlock), [&](void* base) {
        auto* block = static_cast<posix::EventBlock*>(base);
        block->magic = posix::kEventMagic;
        block->manualReset = manualReset ? 1 : 0;
        block->word.store(initiallySignalled ? 1u : 0u);
    });
    if (!opened) return nullptr;
    if (static_cast<posix::EventBlock*>(segment->Base())->magic != posix::kEventMagic) {
        SetLastPlatformError("CreateNamedEvent", EEXIST);
        return nullptr;
    }
    // Has to come before the move below, which takes the segment away.
    if (createdNew != nullptr) *createdNew = segment->CreatedNew();
    return posix::Register(new posix::EventObject(std::move(segment)));
}

bool SetEventObject(NativeHandle event) {
    auto object = posix::AcquireAs<posix::EventObject>(event, posix::ObjectKind::Event);
    if (!object) return false;
    object->Set();
    return true;
}

bool ResetEventObject(NativeHandle event) {
    auto object = posix::AcquireAs<posix::EventObject>(event, posix::ObjectKind::Event);
    if (!object) return false;
    object->Reset();
    return true;
}

}  // namespace os
