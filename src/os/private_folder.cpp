// The files of a private folder, over the whole-file backend's calls; the
// folder itself is the backend's (CreatePrivateFolder, RemovePrivateFolder).
#include "os/private_folder.h"

#include "os/last_error.h"
#include "os/private_folder_native.h"
#include "os/whole_file_native.h"

namespace os {

PrivateFolder::~PrivateFolder() { RemoveAll(); }

bool PrivateFolder::Create() {
    RemoveAll();
    return CreatePrivateFolder(folder);
}

bool PrivateFolder::WriteFile(const std::string& name, std::string_view bytes, std::string& path) {
    path.clear();
    if (folder.empty() || name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
        name == "..") {
        SetLastPlatformError("PrivateFolder::WriteFile", 22);
        return false;
    }
    const std::string full = folder + PrivateFolderSeparator() + name;
    bool exists = false;
    const intptr_t file = CreateNativeFile(full, 0600, exists);
    if (file == -1) return false;
    files.push_back(full);
    const bool written = WriteNativeFile(file, bytes.data(), bytes.size());
    const bool closed = CloseNativeFile(file);
    if (!written || !closed) {
        RemoveNativeFile(full);
        files.pop_back();
        return false;
    }
    path = full;
    return true;
}

void PrivateFolder::RemoveAll() {
    for (const std::string& file : files) RemoveNativeFile(file);
    files.clear();
    if (!folder.empty()) RemovePrivateFolder(folder);
    folder.clear();
}

}  // namespace os
