// The private folder on Linux: mkdtemp makes it new with mode 0700.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/last_error.h"
#include "os/private_folder_native.h"

namespace os {

bool CreatePrivateFolder(std::string& folder) {
    folder.clear();
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/brimlo-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        SetLastPlatformError("mkdtemp", errno);
        return false;
    }
    folder = name.data();
    return true;
}

bool RemovePrivateFolder(const std::string& folder) {
    if (rmdir(folder.c_str()) == 0) return true;
    SetLastPlatformError("rmdir", errno);
    return false;
}

char PrivateFolderSeparator() { return '/'; }

}  // namespace os
