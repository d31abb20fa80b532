// The state of one firmware download: the bootloader link, the device's
// memory regions as the query reports them, one memory image per region and
// the progress of the job through its states.
#pragma once

#include <cstdint>

#include "firmware/region_image.h"
#include "os/handle.h"
#include "support/oc_hand.h"

// Most regions a device lists.
constexpr int32_t kMaxRegions = 6;

// One memory region of the device. `start` and `length` count device
// addresses, not bytes.
struct RegionEntry {
    uint8_t type = 0;      // 3 is programmed first and never read back; 0xFF is never stored
    uint32_t start = 0;    // device address of the region's first address
    uint32_t length = 0;   // number of device addresses in the region
};

// With two bytes per address, the image of a region that starts at this
// device address receives a copy of the file's first kBootCopyBytes data
// bytes, and the file's own bytes for those positions are ignored; the
// read-back tolerates any of the copied values there.
constexpr uint32_t kBootCopyRegionStart = 5120;
constexpr uint32_t kBootCopyBytes = 6;

// Progress of a job. There is no value 2.
enum JobState : int32_t {
    JobImageReady = 0,     // regions known, images filled
    JobProgrammed = 1,     // every region written
    JobVerified = 3,       // the read-back matched
    JobFileChecked = 254,  // the firmware text is valid
    JobIdle = 255,         // nothing proven yet, or the run is over
};

// Bytes of firmware data per device address for a device family code:
// 1 and 3 give 1, 2 gives 2; any other code gives 0 (not a known family).
int32_t BytesPerAddressForFamily(uint32_t familyCode);

struct DownloadJob {
    char devicePath[256] = {};    // bootloader device, NUL-terminated
    char firmwarePath[256] = {};  // firmware file that last passed ParseFirmwareFile
    int32_t state = JobIdle;      // a JobState value
    OCHand_CloseHandle writeHandle{os::InvalidHandle()};
    OCHand_CloseHandle readHandle{os::InvalidHandle()};
    int32_t bytesPerAddress = 0;  // 1 or 2 once the device has been queried
    int32_t packetDataSize = 0;   // data bytes per program packet, from the query
    RegionEntry regions[kMaxRegions] = {};
    int32_t regionCount = 0;      // valid entries in `regions`, 0 to kMaxRegions
    RegionImage images[kMaxRegions];  // one per region; empty when absent
};
