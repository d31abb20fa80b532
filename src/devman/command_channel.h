// The named blocks of the device manager and the protocol of its two
// command channels. `cmdOut` carries requests from clients to the manager,
// `cmdIn` the manager's notifications and replies back; both are 2048-byte
// blocks with the CommandChannel layout and a manual-reset event each.
//
// Sending: write the message under the device mutex, then Signal the
// channel. A sender that asks for the acknowledgement waits for it at most
// 100 ms (looking every 10 ms) and carries on the same either way; one that
// holds the device mutex while it waits cannot get it, since the receiver
// needs the mutex to acknowledge.
// Receiving: wait up to 100 ms for the channel's event; when it comes, take
// the device mutex, read the message, act, Acknowledge, release the mutex.
//
// Everything in a block may have been written by another process: the
// readers here never trust a length or a terminating zero in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/handle.h"

constexpr size_t kCommandChannelSize = 2048;
constexpr size_t kChannelTextSize = 2040;  // terminating zero included

struct CommandChannel {
    uint16_t code;       // request, reply or notification code
    uint8_t flags;       // bit 0: acknowledged; bits 1..7 stay zero
    uint8_t reserved;
    int8_t paramA;       // requests: first argument
    int8_t paramB;       // requests: second argument
    uint16_t value;      // replies: input report length of the reported interface
    char text[kChannelTextSize];  // replies: NUL-terminated device path
};

static_assert(offsetof(CommandChannel, code) == 0);
static_assert(offsetof(CommandChannel, flags) == 2);
static_assert(offsetof(CommandChannel, reserved) == 3);
static_assert(offsetof(CommandChannel, paramA) == 4);
static_assert(offsetof(CommandChannel, paramB) == 5);
static_assert(offsetof(CommandChannel, value) == 6);
static_assert(offsetof(CommandChannel, text) == 8);
static_assert(sizeof(CommandChannel) == kCommandChannelSize);

// `acknowledged` is bit 16 of the little-endian 32-bit word at offset 0.
constexpr uint32_t kAcknowledgedBit = 0x10000;

// One opened named block: the mapping, its view of the whole block and, for
// a channel, its event. All null (and createdNew 0) when nothing is open.
struct NamedBlock {
    os::NativeHandle mapping = nullptr;
    void* view = nullptr;
    os::NativeHandle event = nullptr;
    int32_t createdNew = 0;  // 1 when this process created the mapping
    size_t size = 0;         // bytes mapped

    NamedBlock() = default;
    NamedBlock(const NamedBlock&) = delete;
    NamedBlock& operator=(const NamedBlock&) = delete;
    ~NamedBlock();

    CommandChannel* Channel() const { return static_cast<CommandChannel*>(view); }
};

// Creates or opens the named block of `size` bytes and maps all of it; with
// `withEvent`, also creates or opens the manual-reset event named `name`
// followed by "_Event" (created non-signalled). Returns 1 on success, also
// at once when the record already has a view. Returns 0 when the mapping,
// the view or the wanted event cannot be had: the record is then empty.
int32_t OpenNamedBlock(NamedBlock& block, std::string_view name, size_t size, bool withEvent);

// The client's form: opens the block only when some process already holds
// it, and for a channel its event only when some process holds that too;
// nothing is created, so looking does not make an empty block appear.
// Returns 1 on success; 0 with the record empty otherwise, `missing` then
// true when the block (or the channel's event) did not exist and false when
// it exists but cannot be opened or mapped (the platform's error stays
// readable through os/last_error.h).
int32_t OpenExistingNamedBlock(NamedBlock& block, std::string_view name, size_t size, bool withEvent, bool& missing);

// Unmaps the view, closes the mapping and the event (each when present) and
// empties the record.
void CloseNamedBlock(NamedBlock& block);

// Sets the channel's event. With `waitForAcknowledgement`, clears
// `acknowledged` first and afterwards waits until it is set, at most 100 ms
// from the start, looking every 10 ms. Reports nothing: the sender carries
// on either way.
void Signal(NamedBlock& channel, bool waitForAcknowledgement);

// The two halves of a signal with the wait, for a sender that must release
// the device mutex between them: BeginSignal clears `acknowledged`, sets the
// event and returns the tick count it started at; AwaitAcknowledgement
// waits until `acknowledged` is set or 100 ms have passed since `start`.
uint32_t BeginSignal(NamedBlock& channel);
void AwaitAcknowledgement(NamedBlock& channel, uint32_t start);

// Client side: under the device mutex writes `code` and the two arguments
// into cmdOut, then signals it without waiting. Returns false, posting
// nothing, when the channel is not open or the mutex cannot be taken.
bool PostRequest(os::NativeHandle deviceMutex, NamedBlock& cmdOut, uint16_t code, int8_t paramA, int8_t paramB);

// Receiver side: under the device mutex resets the channel's event, then
// sets `acknowledged` by a read-modify-write of the 32-bit word at offset 0,
// leaving every other byte as it was. Does nothing when the mutex cannot be
// had in time (the message then waits, event set).
void Acknowledge(os::NativeHandle deviceMutex, NamedBlock& channel);

// Replaces `code` by a read-modify-write of the 32-bit word at offset 0,
// keeping `acknowledged` and the reserved byte.
void WriteChannelCode(CommandChannel& channel, uint16_t code);

// Reads the 32-bit word at offset 0 (code and acknowledged) as one value.
uint32_t ReadChannelWord(const CommandChannel& channel);
bool IsAcknowledged(const CommandChannel& channel);

// Writes a reply: `code`, `path` into `text` with its zero, and `value`.
// Returns false and writes nothing when the path with its zero does not fit
// into `text`. The caller holds the device mutex.
bool WriteReply(CommandChannel& channel, uint16_t code, std::string_view path, uint16_t value);

// What a reader takes from a reply. The path is copied into the caller's
// buffer only when it ends within the channel's 2040 bytes and fits
// `pathSize` with its zero; otherwise `pathFits` is false and the buffer
// holds an empty text.
struct ReplyRead {
    uint16_t code;
    uint16_t value;
    bool pathFits;
};
ReplyRead ReadReply(const CommandChannel& channel, char* path, size_t pathSize);

// The length of `text` up to its first zero, or `size` when there is none
// within `size` bytes; never reads further.
size_t BoundedTextLength(const char* text, size_t size);
