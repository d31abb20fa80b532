// Machine values: named values under a key path that the machine's setup
// keeps for the tool to read (HKEY_LOCAL_MACHINE on Windows). This layer
// only reads them; keys are opened for reading and nothing is ever written.
//
// Each value has a type, numbered as the Windows registry numbers them
// (kMachineValueString ...), and bytes. Nothing is interpreted here: a
// string's bytes come as stored, with or without their terminating zero, so
// the caller applies its own rules.
//
// Sources:
//   Windows  RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, KEY_READ) and
//            RegQueryValueExA.
//   Linux    an INI file, named by the environment variable
//            BRIMLO_MACHINE_VALUES, else /etc/brimlo/machine-values.ini. A
//            section is a key path, each line of it a value:
//                [SOFTWARE\TavikTouchParam\USBActive\USB01]
//                DeviceID = sz:TP-1000          ; text, stored with its zero
//                Path = expand_sz:%ProgramFiles%\Tool
//                Names = multi_sz:first|second  ; strings split at '|', double zero
//                Count = dword:0x12             ; 32-bit number, little-endian
//                Raw = hex(1):41,42             ; any type number, bytes as listed
//            Names of keys and values match ignoring ASCII letter case, as
//            on Windows. Lines that begin with ';' or '#' are comments; a
//            value runs to the end of its line. A value line the reader
//            cannot take reads as Failed rather than guessed at; a line
//            without '=' is ignored.
//   Simulator  an installed VirtualMachineValues is asked first for every
//            key path (the simulated vendor-pipe controller's values).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

constexpr uint32_t kMachineValueString = 1;        // REG_SZ
constexpr uint32_t kMachineValueExpandString = 2;  // REG_EXPAND_SZ
constexpr uint32_t kMachineValueBinary = 3;        // REG_BINARY
constexpr uint32_t kMachineValueNumber = 4;        // REG_DWORD
constexpr uint32_t kMachineValueMultiString = 7;   // REG_MULTI_SZ

enum class MachineValueRead {
    Done,      // type and bytes read
    Missing,   // no such value, or the key is not open
    TooLarge,  // the value holds more bytes than the buffer; `size` tells how many
    Failed,    // the source cannot be read
};

// One value as a source gives it.
struct MachineValue {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

class MachineKey {
public:
    MachineKey();
    ~MachineKey();
    MachineKey(const MachineKey&) = delete;
    MachineKey& operator=(const MachineKey&) = delete;

    // Closes what was open, then opens the key at `path` (backslashes
    // between the parts, below HKEY_LOCAL_MACHINE) for reading. Returns
    // false, leaving the key closed, when it does not exist or cannot be
    // read.
    bool Open(std::string_view path);

    void Close();
    bool IsOpen() const;

    // Reads value `name`: its type into `type`, its length into `size` and,
    // when they fit, its bytes into the `capacity` bytes at `buffer`. Done
    // only when all of them fit; TooLarge leaves `buffer` unspecified.
    MachineValueRead Read(std::string_view name, uint32_t& type, void* buffer, uint32_t capacity, uint32_t& size);

    struct State;  // the backend's open key

private:
    State* native = nullptr;  // owned; closed with CloseNativeMachineKey
    bool isVirtual = false;
    std::vector<MachineValue> virtualValues;
};

// Simulated machine values, asked before the system's source.
class VirtualMachineValues {
public:
    // Returns true with the key's values in `values` when this source
    // serves `path`; false lets the system's source answer.
    virtual bool OpenKey(std::string_view path, std::vector<MachineValue>& values) = 0;

protected:
    ~VirtualMachineValues() = default;
};

// Installs `source` (nullptr removes it). It must outlive its installation.
void InstallVirtualMachineValues(VirtualMachineValues* source);

// For the backends: whether two names of keys or values are the same,
// ignoring ASCII letter case.
bool SameMachineName(std::string_view a, std::string_view b);

// For the backends: a value of an opened list, read as MachineKey::Read
// promises. Names match ignoring ASCII letter case.
MachineValueRead ReadListedMachineValue(const std::vector<MachineValue>& values, std::string_view name,
                                        uint32_t& type, void* buffer, uint32_t capacity, uint32_t& size);

// For the backends: open, read and close a key of the system's source.
// OpenNativeMachineKey returns nullptr when the key cannot be opened.
MachineKey::State* OpenNativeMachineKey(std::string_view path);
void CloseNativeMachineKey(MachineKey::State* key);
MachineValueRead ReadNativeMachineValue(MachineKey::State& key, std::string_view name, uint32_t& type, void* buffer,
                                        uint32_t capacity, uint32_t& size);

}  // namespace os
