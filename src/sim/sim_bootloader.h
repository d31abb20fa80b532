// The simulated controller in download mode: its bootloader. It holds a
// memory made of the configured regions and answers the 65-byte reports as a
// real bootloader does: query (0x02) with the packet data size, family and
// region table; erase (0x04); program (0x05) and program complete (0x06);
// read back (0x07) with one reply per request; reset (0x08), after which the
// controller leaves the bus and comes back in normal mode, with the
// configured updated version when it was erased and programmed since.
//
// The link (sim/sim_link.h) carries the host's reports and the replies, in
// frames or per report: a write completes when the link says the host sees
// it end (in frames `completion_us` into the frame its report crossed in),
// and a reply is readable once it has crossed back. While an erase runs
// (`erase_ms`) the device takes no report. Nothing runs in the background; an
// operation's end is worked out when someone looks at it or waits for it,
// alone or together with other operations on the bootloader's files
// (WaitAny). Every open read handle gets its own copy of each reply, as with
// a HID device's input reports.
//
// The faults of the configuration: unplug after N reports taken, the Nth
// reply dropped, a chosen byte of the Nth read-back reply corrupted, the
// Nth write never completing, the Nth open failing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "os/condition.h"
#include "os/virtual_device_file.h"
#include "sim/sim_config.h"
#include "sim/sim_controller.h"
#include "sim/sim_link.h"

namespace sim {

class SimController;

// What crossed the link, for measurements.
struct SimLinkCounts {
    uint32_t reportsTaken = 0;       // reports the host wrote and the device took
    uint32_t erases = 0;             // 0x04
    uint32_t programRequests = 0;    // 0x05
    uint32_t programCompletes = 0;   // 0x06
    uint32_t readBackRequests = 0;   // 0x07
    uint32_t repliesSent = 0;        // replies put on the link (dropped ones not counted)
};

class SimBootloader : public std::enable_shared_from_this<SimBootloader> {
public:
    // Largest memory a region gets; larger regions (a table a tool must
    // refuse) read as erased and keep nothing written to them.
    static constexpr uint64_t kMaxRegionBytes = 16u * 1024u * 1024u;

    explicit SimBootloader(SimController& controller);
    ~SimBootloader();
    SimBootloader(const SimBootloader&) = delete;
    SimBootloader& operator=(const SimBootloader&) = delete;

    // Opens a file on the bootloader; nullptr when the controller is not on
    // the bus in download mode or the open is the configured failing one.
    // The file keeps the bootloader alive (it must be held by a shared_ptr).
    std::shared_ptr<os::VirtualDeviceFile> Open(os::DeviceAccess access);

    // Bytes per device address of the configured family: 2 for family 2,
    // else 1.
    uint32_t BytesPerAddress() const { return bytesPerAddress_; }

    // The memory of each configured region in table order, length × bytes
    // per address bytes each (empty for a region too large to hold).
    std::vector<std::vector<uint8_t>> Memory();

    // Replaces the memory by `memory`, laid out as Memory() gives it. Returns
    // false, changing nothing, when the regions or their sizes differ.
    bool LoadMemory(const std::vector<std::vector<uint8_t>>& memory);

    // Whether LoadMemory would take `memory`.
    bool FitsMemory(const std::vector<std::vector<uint8_t>>& memory);

    SimLinkCounts Counts();

    class File;

private:
    friend class File;
    using Clock = std::chrono::steady_clock;

    struct Region {
        uint64_t firstByte;  // start × bytes per address
        uint64_t byteCount;  // length × bytes per address
        std::vector<uint8_t> bytes;  // empty when too large to hold
    };

    // All with lock_ held.
    bool FitsLocked(const std::vector<std::vector<uint8_t>>& memory) const;
    bool OnBusLocked();
    void EraseLocked();
    uint8_t ErasedByte(uint64_t byteAddress) const;
    Region* RegionOfLocked(uint64_t byteAddress);
    // Takes one report from the host and hands it to the command's handler;
    // returns the time it has crossed.
    Clock::time_point TakeLocked(const unsigned char* report, uint32_t size);
    // One handler per command; `takenAt` is when the report crossed, which is
    // when a reply to it may leave.
    void AnswerQueryLocked(Clock::time_point takenAt);
    void EraseForHostLocked(Clock::time_point takenAt);
    void ProgramLocked(const std::array<unsigned char, kReportLength>& report);
    void ReadBackLocked(const std::array<unsigned char, kReportLength>& request, Clock::time_point takenAt);
    void ReplyLocked(const unsigned char* report, Clock::time_point sentAt);
    void LeaveBusLocked(bool reset);

    SimController& controller_;
    const SimConfig config_;
    const uint32_t bytesPerAddress_;

    std::mutex lock_;
    os::Condition changed_;
    std::vector<Region> regions_;
    std::set<File*> readers_;
    uint64_t generation_ = 0;  // raised whenever the device leaves the bus
    SimLink link_;
    Clock::time_point busyUntil_{};  // the end of the last erase
    uint32_t opens_ = 0;
    uint32_t writes_ = 0;
    uint32_t replies_ = 0;
    uint32_t readBackReplies_ = 0;
    bool programmedSinceErase_ = false;  // a reset then brings the updated version
    uint64_t nextId_ = 1;
    SimLinkCounts counts_;
};

}  // namespace sim
