// The machine-wide settings that widen the signature rules.
#include "trust/machine_policy.h"

#include <string_view>

#include "os/key_value_text.h"
#include "os/protected_file.h"
#include "support/ascii_case.h"

namespace {

constexpr size_t kMaxSettingsBytes = 16 * 1024;
constexpr std::string_view kSection = "Brimlo";
constexpr std::string_view kAllowUnsignedKey = "AllowUnsignedLocalFiles";

}  // namespace

MachinePolicy ReadMachinePolicy(const std::string& path) {
    MachinePolicy policy;
    if (path.empty()) return policy;
    std::string text;
    const os::ProtectedRead read = os::ReadProtectedFile(path, kMaxSettingsBytes, os::FileKeeper::Administrator, text);
    if (read == os::ProtectedRead::Missing) return policy;
    if (read != os::ProtectedRead::Done) {
        policy.warning = path + " is ignored: " + os::DescribeProtectedRead(read);
        return policy;
    }
    bool inSection = false;
    ForEachKeyValueLine(text, KeyValueSyntax{}, [&](const KeyValueLine& line) {
        if (line.kind == KeyValueLine::Kind::Section)
            inSection = CompareIgnoringAsciiCase(line.name, kSection) == 0;
        else if (line.kind == KeyValueLine::Kind::Entry && inSection &&
                 CompareIgnoringAsciiCase(line.name, kAllowUnsignedKey) == 0)
            policy.allowUnsignedLocalFiles = line.value == "1";
        return true;
    });
    return policy;
}
