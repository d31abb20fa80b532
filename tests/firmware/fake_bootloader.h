// A scripted bootloader for the protocol tests: a virtual device host that
// serves one path, records every report written to it in order and answers
// each through a script. Replies go to every read handle open at that
// moment, as a HID device's input reports do.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "firmware/boot_report.h"
#include "os/virtual_device_file.h"
#include "os/wait.h"

class FakeBootloader final : public os::VirtualDeviceHost {
public:
    static constexpr const char* kPath = "fake:bootloader";

    FakeBootloader();
    ~FakeBootloader() override;

    // Answers one written report, or nothing.
    std::function<std::optional<BootReport>(const BootReport&)> script;

    // Everything written so far, in order.
    std::vector<BootReport> Written();

    // Faults: opens after the first `opensAllowed` fail; writes after the
    // first `writesAllowed` fail. Negative: never.
    int opensAllowed = -1;
    int writesAllowed = -1;
    // Every read fails.
    bool readsFail = false;

    // The most read-back requests that were written and whose replies were
    // not yet read, at any moment.
    int MostReadBacksInFlight();
    // Answers read-back requests only in batches of `batch` (0: at once).
    int batch = 0;

    int OpenCount();

    bool Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) override;

    class File;

private:
    friend class File;
    uint64_t Write(const unsigned char* data, uint32_t size);
    void Deliver(const BootReport& reply);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<BootReport> written_;
    std::set<File*> readers_;
    std::vector<BootReport> held_;  // read-back replies waiting for their batch
    int readBacksInFlight_ = 0;
    int mostReadBacksInFlight_ = 0;
    int opens_ = 0;
    uint64_t nextId_ = 1;
};

// A job in state JobImageReady on the fake: both handles open, the regions
// as given and their images prepared as a query would.
struct DownloadJob;
struct RegionEntry;
void PrepareJob(DownloadJob& job, int32_t family, int32_t packetDataSize, std::vector<RegionEntry> regions);

// A script that answers queries with `query` and read-back requests from
// `memory` (byte address -> value, 0xFF where absent), as a device that
// holds those bytes would.
std::function<std::optional<BootReport>(const BootReport&)> MemoryScript(
    BootReport query, std::shared_ptr<std::map<uint64_t, unsigned char>> memory, int32_t bytesPerAddress);
