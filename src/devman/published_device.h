// What this process's device manager itself found and published: the
// current device with its identity, and the interfaces its own scan listed.
//
// The shared state block tells every process the same, but any local user
// may rewrite the block and both command channels. So the flows of this
// process decide from this copy, which only the manager of this process
// writes: which device is current and in which mode, which device file a
// reply may name, and which identity the internet choice compares. Texts that
// are only shown may still come from the block.
//
// Every access holds a lock of this process, never the machine-wide device
// mutex, so that no other process can hold a reader up.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One interface the scan listed, as the manager's table holds it.
struct ListedInterface {
    std::string path;
    int32_t productId = 0;
    bool isHid = false;
    bool canRead = false;
    bool canWrite = false;
    int32_t inputReportLength = 0;
    int32_t outputReportLength = 0;
    // Where its device is plugged in, the same in normal and download mode
    // (os/device_interface_list.h), and its USB serial number; empty when not
    // known or none. The interfaces of one controller share a location.
    std::string location;
    std::string serialNumber;
};

// A copy of everything at one moment.
struct DeviceView {
    int32_t productId = 0;    // as currentProductId: 0 none, 1 vendor pipe, 16 download mode
    uint32_t deviceFlags = 0; // the manager's bits of deviceFlags (kDeviceFlagBits)
    std::string manufacturer;
    std::string product;
    std::string version;
    // What the manager answers to request 7 (the current device) and to
    // request 4 with paramB 1 (the command interface of the current
    // product); empty when it would not answer.
    std::string currentDevicePath;
    std::string commandInterfacePath;
    std::vector<ListedInterface> interfaces;
};

class PublishedDevice {
public:
    DeviceView Snapshot() const;
    int32_t ProductId() const;
    uint32_t DeviceFlags() const;

    // The path the manager answers to request `code` (4 or 7); empty for any
    // other code or when it would send no reply.
    std::string AnswerTo(uint16_t code) const;

    // Whether the scan listed an interface with this path (letter case
    // ignored, as device paths compare); when it did and `found` is given,
    // it receives a copy.
    bool Lists(std::string_view path, ListedInterface* found = nullptr) const;

    // Copies of the interfaces the scan listed at `location` (compared byte
    // for byte), in table order; none for an empty location.
    std::vector<ListedInterface> InterfacesAt(std::string_view location) const;

    // Writers: the manager, or a test playing it.
    void SetDevice(int32_t productId, uint32_t deviceFlags);
    void SetIdentity(std::string manufacturer, std::string product, std::string version);
    void SetInterfaces(std::vector<ListedInterface> interfaces, std::string currentDevicePath,
                       std::string commandInterfacePath);
    // No device: product id 0, no flags, no identity, no answers. The
    // listing stays as the last scan left it.
    void Forget();

private:
    mutable std::mutex lock_;
    DeviceView view_;
};
