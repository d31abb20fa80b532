// The temporary file of a download and its rename over the target.
#include "internet/local_download.h"

#include <filesystem>
#include <system_error>

// After a successful Commit this does nothing, as both the handle and the temporary path are
// cleared.
LocalDownload::~LocalDownload() { Discard(); }

bool LocalDownload::Open(const std::string& path) {
    Discard();
    targetPath = path;
    temporaryPath = path + ".part";
    file = std::fopen(temporaryPath.c_str(), "wb");
    // With no path kept, Discard won't remove a file that this object failed to open.
    if (file == nullptr) temporaryPath.clear();
    return file != nullptr;
}

bool LocalDownload::Write(const char* bytes, size_t size) {
    return file != nullptr && std::fwrite(bytes, 1, size, file) == size;
}

bool LocalDownload::Commit() {
    if (file == nullptr) return false;
    // Buffered data may reach the disk only here, so a full disk can surface now although every
    // Write succeeded.
    const bool flushed = std::fclose(file) == 0;
    file = nullptr;
    std::error_code error;
    if (flushed) std::filesystem::rename(temporaryPath, targetPath, error);
    if (!flushed || error) {
        Discard();
        return false;
    }
    // Forgetting the name ends this object's claim on the file.
    temporaryPath.clear();
    return true;
}

void LocalDownload::Discard() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath, ignored);
        temporaryPath.clear();
    }
}
