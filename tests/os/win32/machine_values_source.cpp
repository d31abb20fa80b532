// The Windows machine values of a test: a key of HKEY_LOCAL_MACHINE in the
// test's own Wine prefix, written with the registry functions the tool
// itself never calls.
#include "machine_values_source.h"

#include "os/win32/windows_headers.h"
#include "test_support.h"

namespace ostest {

MachineValuesSource::MachineValuesSource() {
    const std::string name = UniqueName("values");
    keyPath_ = "SOFTWARE\\BrimloTest\\" + name.substr(name.find('\\') + 1);
}

MachineValuesSource::~MachineValuesSource() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str()); }

bool MachineValuesSource::Fill(const std::vector<TestMachineValue>& values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const TestMachineValue& value : values) {
        ok = ok && RegSetValueExA(key, value.name.c_str(), 0, value.type, value.bytes.data(),
                                  static_cast<DWORD>(value.bytes.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace ostest
