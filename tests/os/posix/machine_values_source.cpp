// The Linux machine values of a test: an INI file in a temporary folder,
// named by BRIMLO_MACHINE_VALUES for this process.
#include "machine_values_source.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "test_support.h"

namespace ostest {

// The section path is the part of the unique name behind its first backslash. Without a backslash,
// find gives npos, npos + 1 wraps to 0, and the whole name is used.
MachineValuesSource::MachineValuesSource() {
    const std::string name = UniqueName("values");
    keyPath_ = "SOFTWARE\\BrimloTest\\" + name.substr(name.find('\\') + 1);
    char folder[] = "/tmp/brimlo-values-XXXXXX";
    // mkdtemp fills in the X's of the array in place. If it fails, file_ stays empty, which Fill
    // and the destructor take as nothing to write or remove.
    if (mkdtemp(folder) != nullptr) file_ = std::string(folder) + "/machine-values.ini";
    setenv("BRIMLO_MACHINE_VALUES", file_.c_str(), 1);
}

MachineValuesSource::~MachineValuesSource() {
    unsetenv("BRIMLO_MACHINE_VALUES");
    if (file_.empty()) return;
    std::remove(file_.c_str());
    // rmdir takes only an empty folder, so the file has to go first.
    rmdir(file_.substr(0, file_.rfind('/')).c_str());
}

bool MachineValuesSource::Fill(const std::vector<TestMachineValue>& values) {
    if (file_.empty()) return false;
    std::ofstream out(file_, std::ios::trunc);
    out << "[" << keyPath_ << "]\n";
    for (const TestMachineValue& value : values) {
        out << value.name << " = hex(" << value.type << "):";
        for (size_t i = 0; i < value.bytes.size(); ++i) {
            char byte[4];
            // Two digits per byte: 0x01 and 0xff give "01,ff".
            std::snprintf(byte, sizeof byte, "%02x", value.bytes[i]);
            out << (i == 0 ? "" : ",") << byte;
        }
        out << "\n";
    }
    // A failed open or write leaves the stream in a failed state. Flushing first makes errors of
    // still buffered text count too.
    return static_cast<bool>(out.flush());
}

}  // namespace ostest
