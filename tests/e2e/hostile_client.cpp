// A hostile local process, for the whole-program cases and the hostile
// soak: it does to the device manager's named objects what any user of the
// machine may do to them, most modes without the device mutex and without
// waiting for anyone. The objects are the tagged ones of BRIMLO_OBJECT_TAG,
// as for brimlo-cli; they are opened (or created) as a client opens them.
//
//   hostile_client forge PATH MILLISECONDS
//       replies 4 and 7 in cmdIn naming PATH, with their event set, over
//       and over: a process that wants the update to write into PATH;
//   hostile_client identity PRODUCT VERSION MILLISECONDS
//       a controller behind the vendor driver with these identity texts in
//       the state block, over and over: a process that wants the internet
//       update to choose another model's firmware;
//   hostile_client scribble SEED MILLISECONDS
//       random bytes into random places of every block, random events set
//       and random requests posted, from the seed;
//   hostile_client requests SEED MILLISECONDS
//       requests of codes 1 to 8 with random arguments, posted as every
//       client posts them (under the device mutex), at random gaps of up to
//       200 ms, from the seed: a busy peer, no more than `brimlo-cli request`
//       does;
//   hostile_client hold SEED LONGEST MILLISECONDS
//       the device mutex taken and kept for stretches of 1 to LONGEST
//       milliseconds with short gaps between them, from the seed: a peer
//       that keeps everyone else waiting (LONGEST = MILLISECONDS may hold it
//       throughout);
//   hostile_client swallow MILLISECONDS
//       every message in cmdIn acknowledged and cleared, and every request
//       in cmdOut cleared, as soon as it is seen and without the mutex: a
//       process that takes what was meant for others;
//   hostile_client segments events|mutex SEED MILLISECONDS
//       random bytes into the shared memory behind the channels' two events
//       or behind the device mutex, from the seed, where the system keeps
//       them in memory that every user may write (Linux); a segment that
//       nobody holds yet is created first, empty, under that name.
//
// Exit code 0 when it ran for the time given, 1 when the objects cannot be
// opened, 2 for a wrong command line.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "devman/command_channel.h"
#include "devman/shared_device_state.h"
#include "devman/tv_dev_man.h"
#include "os/event.h"
#include "os/named_mapping.h"
#include "os/named_mutex.h"
#include "os/thread.h"
#include "os/wait.h"
#include "support/oc_hand.h"

namespace {

// The names of the manager's objects for the tag of BRIMLO_OBJECT_TAG.
ManagerObjectNames TaggedNames() {
    const char* tag = std::getenv("BRIMLO_OBJECT_TAG");
    return ManagerObjectNames::Tagged(tag == nullptr ? "" : tag);
}

struct Objects {
    NamedBlock state, cmdOut, cmdIn;

    bool Open() {
        const ManagerObjectNames names = TaggedNames();
        return OpenNamedBlock(state, names.stateBlock, kStateBlockSize, false) == 1 &&
               OpenNamedBlock(cmdOut, names.cmdOut, kCommandChannelSize, true) == 1 &&
               OpenNamedBlock(cmdIn, names.cmdIn, kCommandChannelSize, true) == 1;
    }
    SharedDeviceState& State() { return *static_cast<SharedDeviceState*>(state.view); }
};

// Runs `step` until `milliseconds` have passed, about once a millisecond.
template <typename Step>
void RunFor(uint32_t milliseconds, Step step) {
    const uint32_t start = os::TickCountMs();
    while (os::TickCountMs() - start < milliseconds) {
        step();
        os::SleepMs(1);
    }
}

void Forge(Objects& objects, const std::string& path, uint32_t milliseconds) {
    uint16_t code = kRequestFindProductInterface;
    RunFor(milliseconds, [&] {
        WriteReply(*objects.cmdIn.Channel(), code, path, 65);
        os::SetEventObject(objects.cmdIn.event);
        code = code == kRequestFindProductInterface ? kRequestGetCurrentDevice : kRequestFindProductInterface;
    });
}

void PlantIdentity(Objects& objects, const std::string& product, const std::string& version, uint32_t milliseconds) {
    RunFor(milliseconds, [&] {
        SharedDeviceState& state = objects.State();
        WriteSharedField(state.currentProductId, kPipeProductId);
        WriteSharedField(state.deviceFlags, 0u);
        WriteSharedText(state.product, product);
        WriteSharedText(state.version, version);
        os::SetEventObject(objects.cmdIn.event);
    });
}

void Scribble(Objects& objects, uint32_t seed, uint32_t milliseconds) {
    std::mt19937 random(seed);
    auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    NamedBlock* blocks[] = {&objects.state, &objects.cmdOut, &objects.cmdIn};
    RunFor(milliseconds, [&] {
        NamedBlock& block = *blocks[pick(3)];
        auto* bytes = static_cast<unsigned char*>(block.view);
        switch (pick(5)) {
            case 0: {  // a run of random bytes anywhere
                const uint32_t at = pick(static_cast<uint32_t>(block.size));
                const uint32_t length = 1 + pick(64);
                for (uint32_t i = 0; i < length && at + i < block.size; ++i)
                    std::atomic_ref<unsigned char>(bytes[at + i]).store(static_cast<unsigned char>(random()));
                break;
            }
            case 1:  // the state block's fields the flows look at
                WriteSharedField(objects.State().currentProductId,
                                 static_cast<int32_t>(pick(4) == 0 ? kBootloaderProductId : pick(600)));
                WriteSharedField(objects.State().deviceFlags, pick(8));
                break;
            case 2: {  // a reply of any code naming a random path
                const std::string path = pick(2) == 0 ? "/tmp/brimlo-hostile" : std::string(1 + pick(40), 'x');
                WriteReply(*objects.cmdIn.Channel(), static_cast<uint16_t>(pick(10)), path,
                           static_cast<uint16_t>(pick(200)));
                os::SetEventObject(objects.cmdIn.event);
                break;
            }
            case 3:  // a request of any code with any arguments
                WriteChannelCode(*objects.cmdOut.Channel(), static_cast<uint16_t>(pick(12)));
                objects.cmdOut.Channel()->paramA = static_cast<int8_t>(random());
                objects.cmdOut.Channel()->paramB = static_cast<int8_t>(random());
                os::SetEventObject(objects.cmdOut.event);
                break;
            default:  // settings bits other tools write
                WriteSharedField(objects.State().settings, static_cast<uint32_t>(random()));
                break;
        }
    });
}

// Returns false when the mutex cannot be opened.
bool PostRequests(Objects& objects, uint32_t seed, uint32_t milliseconds) {
    OCHand_CloseHandle mutex{nullptr};
    mutex.Reset(os::CreateNamedMutex(TaggedNames().deviceMutex));
    if (mutex.IsEmpty()) return false;
    std::mt19937 random(seed);
    uint32_t next = 0;
    const uint32_t start = os::TickCountMs();
    RunFor(milliseconds, [&] {
        if (os::TickCountMs() - start < next) return;
        PostRequest(mutex.value, objects.cmdOut, static_cast<uint16_t>(1 + random() % 8),
                    static_cast<int8_t>(random()), static_cast<int8_t>(random()));
        next = os::TickCountMs() - start + static_cast<uint32_t>(random() % 201);
    });
    return true;
}

// Returns false when the mutex cannot be opened.
bool Hold(uint32_t seed, uint32_t longest, uint32_t milliseconds) {
    OCHand_CloseHandle mutex{nullptr};
    mutex.Reset(os::CreateNamedMutex(TaggedNames().deviceMutex));
    if (mutex.IsEmpty()) return false;
    std::mt19937 random(seed);
    const uint32_t start = os::TickCountMs();
    const auto left = [&] { return milliseconds - std::min(milliseconds, os::TickCountMs() - start); };
    while (left() > 0) {
        const os::LockResult taken = os::LockMutex(mutex.value, left());
        if (taken != os::LockResult::Acquired && taken != os::LockResult::Abandoned) {
            os::SleepMs(1);
            continue;
        }
        os::SleepMs(std::min(left(), 1 + static_cast<uint32_t>(random() % std::max(longest, 1u))));
        os::UnlockMutex(mutex.value);
        os::SleepMs(static_cast<uint32_t>(random() % 5));
    }
    return true;
}

void Swallow(Objects& objects, uint32_t milliseconds) {
    RunFor(milliseconds, [&] {
        CommandChannel& in = *objects.cmdIn.Channel();
        if ((ReadChannelWord(in) & 0xFFFFu) != 0) {
            WriteChannelCode(in, 0);
            std::atomic_ref<uint8_t>(in.flags).fetch_or(1);
            os::ResetEventObject(objects.cmdIn.event);
        }
        CommandChannel& out = *objects.cmdOut.Channel();
        if ((ReadChannelWord(out) & 0xFFFFu) != 0) {
            WriteChannelCode(out, 0);
            os::ResetEventObject(objects.cmdOut.event);
        }
    });
}

// The bytes the Linux backend keeps in each segment: an event's magic, kind
// and futex word; the mutex's magic, the byte its owner locks and the byte
// that says it is held.
constexpr size_t kEventSegmentSize = 12;
constexpr size_t kMutexSegmentSize = 8;

void ScribbleSegments(bool mutex, uint32_t seed, uint32_t milliseconds) {
    const ManagerObjectNames names = TaggedNames();
    const std::vector<std::string> segmentNames =
        mutex ? std::vector<std::string>{names.deviceMutex}
              : std::vector<std::string>{names.cmdOut + kEventNameSuffix, names.cmdIn + kEventNameSuffix};
    const size_t size = mutex ? kMutexSegmentSize : kEventSegmentSize;
    std::vector<NamedBlock> segments(segmentNames.size());
    std::mt19937 random(seed);
    RunFor(milliseconds, [&] {
        const size_t which = random() % segments.size();
        NamedBlock& segment = segments[which];
        if (OpenNamedBlock(segment, segmentNames[which], size, false) != 1) return;
        auto* bytes = static_cast<unsigned char*>(segment.view);
        const uint32_t at = static_cast<uint32_t>(random() % segment.size);
        const uint32_t length = 1 + static_cast<uint32_t>(random() % 4);
        for (uint32_t i = 0; i < length && at + i < segment.size; ++i)
            std::atomic_ref<unsigned char>(bytes[at + i]).store(static_cast<unsigned char>(random()));
    });
}

bool Milliseconds(const char* text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long read = std::strtoul(text, &end, 10);
    value = static_cast<uint32_t>(read);
    return end != text && *end == '\0' && read <= 86400000ul;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    uint32_t milliseconds = 0;
    uint32_t longest = 0;
    const bool valid = (mode == "forge" && argc == 4 && Milliseconds(argv[3], milliseconds)) ||
                       (mode == "identity" && argc == 5 && Milliseconds(argv[4], milliseconds)) ||
                       (mode == "scribble" && argc == 4 && Milliseconds(argv[3], milliseconds)) ||
                       (mode == "requests" && argc == 4 && Milliseconds(argv[3], milliseconds)) ||
                       (mode == "hold" && argc == 5 && Milliseconds(argv[3], longest) &&
                        Milliseconds(argv[4], milliseconds)) ||
                       (mode == "swallow" && argc == 3 && Milliseconds(argv[2], milliseconds)) ||
                       (mode == "segments" && argc == 5 &&
                        (std::string(argv[2]) == "events" || std::string(argv[2]) == "mutex") &&
                        Milliseconds(argv[4], milliseconds));
    if (!valid) return 2;
    const auto seed = [&](int at) { return static_cast<uint32_t>(std::strtoul(argv[at], nullptr, 10)); };
    // The mutex and the segments are opened by their modes themselves.
    if (mode == "hold") return Hold(seed(2), longest, milliseconds) ? 0 : 1;
    if (mode == "segments") return ScribbleSegments(std::string(argv[2]) == "mutex", seed(3), milliseconds), 0;
    Objects objects;
    if (!objects.Open()) return 1;
    if (mode == "forge") Forge(objects, argv[2], milliseconds);
    if (mode == "identity") PlantIdentity(objects, argv[2], argv[3], milliseconds);
    if (mode == "scribble") Scribble(objects, seed(2), milliseconds);
    if (mode == "swallow") Swallow(objects, milliseconds);
    if (mode == "requests" && !PostRequests(objects, seed(2), milliseconds)) return 1;
    return 0;
}
