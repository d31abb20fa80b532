// Opening and closing the named blocks, signalling, posting and
// acknowledging on a command channel, and the bounded reading and writing of
// a reply.
#include "devman/command_channel.h"

#include <atomic>
#include <cstring>
#include <string>

#include "devman/shared_device_state.h"
#include "devman/tv_device.h"
#include "os/event.h"
#include "os/named_mapping.h"
#include "os/thread.h"
#include "support/timeline.h"

namespace {

constexpr uint32_t kAcknowledgementWaitMs = 100;
constexpr uint32_t kAcknowledgementPollMs = 10;

// The word at offset 0 is shared with other processes and changed only as a
// whole, so that setting or clearing `acknowledged` never tears `code`.
std::atomic_ref<uint32_t> FirstWord(CommandChannel& channel) {
    // CommandChannel itself only guarantees 2-byte alignment, while a 32-bit atomic_ref needs its
    // word suitably aligned, so the reference should be to a block at the start of a mapped view
    // and not to a copy at an arbitrary address.
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(&channel));
}

void ClearAcknowledged(CommandChannel& channel) { FirstWord(channel).fetch_and(~kAcknowledgedBit); }

}  // namespace

NamedBlock::~NamedBlock() { CloseNamedBlock(*this); }

namespace {

// Maps all of the block's opened mapping; on failure closes the record.
bool MapWholeBlock(NamedBlock& block, size_t size) {
    // The size is recorded only once a view exists, because CloseNamedBlock uses it solely to
    // unmap. On failure that call also puts back the createdNew that OpenNamedBlock has already
    // set.
    block.view = os::MapView(block.mapping, size);
    if (block.view == nullptr) {
        CloseNamedBlock(block);
        return false;
    }
    block.size = size;
    return true;
}

}  // namespace

int32_t OpenNamedBlock(NamedBlock& block, std::string_view name, size_t size, bool withEvent) {
    // An open record is accepted as it is: name, size and withEvent are not compared with what it
    // holds, so a block first opened without an event stays without one.
    if (block.view != nullptr) return 1;

    bool createdNew = false;
    block.mapping = os::CreateNamedMapping(name, size, createdNew);
    if (block.mapping == nullptr) return 0;
    block.createdNew = createdNew ? 1 : 0;
    if (!MapWholeBlock(block, size)) return 0;
    if (!withEvent) return 1;

    block.event = os::CreateNamedEvent(std::string(name) + kEventNameSuffix, true, false);
    if (block.event == nullptr) {
        // A channel nobody can signal would serve no one.
        CloseNamedBlock(block);
        return 0;
    }
    return 1;
}

int32_t OpenExistingNamedBlock(NamedBlock& block, std::string_view name, size_t size, bool withEvent, bool& missing) {
    missing = false;
    if (block.view != nullptr) return 1;
    block.mapping = os::OpenNamedMapping(name, size, missing);
    if (block.mapping == nullptr || !MapWholeBlock(block, size)) return 0;
    if (!withEvent) return 1;

    bool createdNew = false;
    block.event = os::CreateNamedEvent(std::string(name) + kEventNameSuffix, true, false, &createdNew);
    if (block.event == nullptr || createdNew) {
        // A channel whose event nobody held belongs to no running manager;
        // closing the event made here removes it again.
        missing = createdNew;
        CloseNamedBlock(block);
        return 0;
    }
    return 1;
}

void CloseNamedBlock(NamedBlock& block) {
    // Unmapping needs the recorded size, so the fields are emptied only at the end. Emptying them
    // makes a second call do nothing, which lets the destructor follow an explicit close or a
    // failed open.
    if (block.view != nullptr) os::UnmapView(block.view, block.size);
    if (block.mapping != nullptr) os::CloseNativeHandle(block.mapping);
    if (block.event != nullptr) os::CloseNativeHandle(block.event);
    block.view = nullptr;
    block.mapping = nullptr;
    block.event = nullptr;
    block.createdNew = 0;
    block.size = 0;
}

void Signal(NamedBlock& channel, bool waitForAcknowledgement) {
    if (channel.view == nullptr) return;
    if (!waitForAcknowledgement) {
        os::SetEventObject(channel.event);
        return;
    }
    // BeginSignal is an argument, so it has cleared the bit and set the event before the wait
    // starts.
    AwaitAcknowledgement(channel, BeginSignal(channel));
}

uint32_t BeginSignal(NamedBlock& channel) {
    const uint32_t start = os::TickCountMs();
    if (channel.view == nullptr) return start;
    // The bit is cleared before the event is set, since a receiver may acknowledge as soon as it
    // wakes. Clearing afterwards could wipe out that answer and make the sender wait its full time
    // for nothing.
    ClearAcknowledged(*channel.Channel());
    os::SetEventObject(channel.event);
    return start;
}

void AwaitAcknowledgement(NamedBlock& channel, uint32_t start) {
    if (channel.view == nullptr) return;
    MarkTimeline(TimelineMark::AcknowledgementWaitBegins, ReadChannelWord(*channel.Channel()));
    // The time limit is checked only between sleeps, so the wait can overrun by about one poll: at
    // 95 ms it still sleeps another 10 ms and ends near 105 ms.
    while (!IsAcknowledged(*channel.Channel()) && os::TickCountMs() - start < kAcknowledgementWaitMs)
        os::SleepMs(kAcknowledgementPollMs);
    MarkTimeline(TimelineMark::AcknowledgementWaitEnds, ReadChannelWord(*channel.Channel()));
}

void WriteChannelCode(CommandChannel& channel, uint16_t code) {
    std::atomic_ref<uint32_t> word = FirstWord(channel);
    uint32_t old = word.load();
    // A failed exchange reloads `old`, so the retry merges the code with whatever the upper half
    // holds by then, including an acknowledgement that has just arrived. For example, word
    // 0x00010005 with code 0x0012 becomes 0x00010012.
    while (!word.compare_exchange_weak(old, (old & 0xFFFF0000u) | code)) {
    }
}

bool PostRequest(os::NativeHandle deviceMutex, NamedBlock& cmdOut, uint16_t code, int8_t paramA, int8_t paramB) {
    if (cmdOut.view == nullptr) return false;
    // The lock lasts until return, so a receiver reading under the same mutex sees the code and
    // both arguments as one message. The channel holds a single message: a request posted before
    // the last one was read replaces it.
    DeviceLock lock(deviceMutex);
    if (!lock.Held()) return false;
    CommandChannel& message = *cmdOut.Channel();
    WriteChannelCode(message, code);
    message.paramA = paramA;
    message.paramB = paramB;
    // Nothing here clears the acknowledged bit, so it may still be set from an earlier message and
    // says nothing about this request.
    Signal(cmdOut, false);
    return true;
}

void Acknowledge(os::NativeHandle deviceMutex, NamedBlock& channel) {
    if (channel.view == nullptr) return;
    DeviceLock lock(deviceMutex);
    if (!lock.Held()) return;
    // The reset comes before the bit is set, because a sender that sees the bit may signal again
    // at once, and a later reset would erase that new signal.
    os::ResetEventObject(channel.event);
    FirstWord(*channel.Channel()).fetch_or(kAcknowledgedBit);
}

uint32_t ReadChannelWord(const CommandChannel& channel) {
    return FirstWord(const_cast<CommandChannel&>(channel)).load();
}

bool IsAcknowledged(const CommandChannel& channel) { return (ReadChannelWord(channel) & kAcknowledgedBit) != 0; }

bool WriteReply(CommandChannel& channel, uint16_t code, std::string_view path, uint16_t value) {
    // The terminating zero needs a byte of its own, so 2039 characters fit and 2040 do not.
    // Checking before the first write leaves the previous message intact when the path is refused.
    if (path.size() >= kChannelTextSize) return false;
    WriteChannelCode(channel, code);
    std::memcpy(channel.text, path.data(), path.size());
    channel.text[path.size()] = '\0';
    channel.value = value;
    return true;
}

ReplyRead ReadReply(const CommandChannel& channel, char* path, size_t pathSize) {
    // A snapshot first: the text is measured and copied from memory that no
    // other process can change under us.
    char text[kChannelTextSize];
    std::memcpy(text, channel.text, sizeof text);
    // The mask drops the acknowledged bit from the code. Code and value are filled in before the
    // path is looked at, so the caller gets them even when the path is refused or no buffer was
    // given.
    ReplyRead reply{static_cast<uint16_t>(ReadChannelWord(channel) & 0xFFFFu), channel.value, false};
    if (path == nullptr || pathSize == 0) return reply;
    path[0] = '\0';
    const size_t length = BoundedTextLength(text, sizeof text);
    // A length equal to the size of the snapshot means that no zero was found. The second test
    // keeps room for the zero: a 260-byte buffer takes at most 259 characters.
    if (length == sizeof text || length >= pathSize) return reply;
    std::memcpy(path, text, length + 1);
    reply.pathFits = true;
    return reply;
}

size_t BoundedTextLength(const char* text, size_t size) {
    const void* end = std::memchr(text, 0, size);
    return end == nullptr ? size : static_cast<size_t>(static_cast<const char*>(end) - text);
}
