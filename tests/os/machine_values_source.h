// A key of the machine values filled by a test: on Linux an INI file named
// by BRIMLO_MACHINE_VALUES, on Windows a key of this Wine prefix's (or
// machine's) HKEY_LOCAL_MACHINE. The key is removed again at the end of the
// scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostest {

struct TestMachineValue {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> bytes;
};

class MachineValuesSource {
public:
    MachineValuesSource();
    ~MachineValuesSource();
    MachineValuesSource(const MachineValuesSource&) = delete;
    MachineValuesSource& operator=(const MachineValuesSource&) = delete;

    // A key path below HKEY_LOCAL_MACHINE that no other test run uses.
    const std::string& KeyPath() const { return keyPath_; }

    // Gives the key exactly these values. Returns false when the source
    // cannot be written.
    bool Fill(const std::vector<TestMachineValue>& values);

private:
    std::string keyPath_;
    std::string file_;  // Linux: the INI file
};

}  // namespace ostest
