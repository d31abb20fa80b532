// A device of the tests' own behind the virtual device host hook: one path
// that opens for writing and keeps every report written to it, so that a
// test can tell whether a request reached the device and what it held.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/virtual_bus.h"
#include "os/virtual_device_file.h"

class RecordingDeviceHost final : public os::VirtualDeviceHost {
public:
    static constexpr const char* kPath = "\\\\?\\brimlo-sim#recording-device";

    RecordingDeviceHost() { os::InstallVirtualDeviceHost(this); }
    ~RecordingDeviceHost() override { os::InstallVirtualDeviceHost(nullptr); }

    bool Open(std::string_view path, os::DeviceAccess, std::shared_ptr<os::VirtualDeviceFile>& file) override {
        if (path != kPath) return false;
        file = std::make_shared<File>(*this);
        return true;
    }

    std::vector<std::vector<unsigned char>> Written() {
        std::lock_guard guard(lock_);
        return written_;
    }

private:
    class File final : public os::VirtualDeviceFile {
    public:
        explicit File(RecordingDeviceHost& host) : host_(host) {}
        // Every write is taken at once, whole.
        uint64_t StartWrite(const unsigned char* data, uint32_t size) override {
            std::lock_guard guard(host_.lock_);
            host_.written_.emplace_back(data, data + size);
            lastSize_ = size;
            return ++host_.operations_;
        }
        uint64_t StartRead(uint32_t) override { return 0; }
        os::IoStatus Check(uint64_t, uint32_t, unsigned char*, uint32_t& transferred) override {
            transferred = lastSize_;
            return os::IoStatus::Done;
        }
        void Cancel(uint64_t) override {}

    private:
        RecordingDeviceHost& host_;
        uint32_t lastSize_ = 0;
    };

    std::mutex lock_;
    std::vector<std::vector<unsigned char>> written_;
    uint64_t operations_ = 0;
};
