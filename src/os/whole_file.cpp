// The whole-file writer and reader, the same on both systems over the
// backend's file calls (os/whole_file_native.h).
#include "os/whole_file.h"

#include <utility>

#include "os/last_error.h"
#include "os/whole_file_native.h"

namespace os {
namespace {

// Keeps the failure recorded first while the clean-up after it calls the
// system again.
class KeptError {
public:
    KeptError() : saved(LastPlatformError()) {}
    ~KeptError() { SetLastPlatformError(saved.call, saved.code); }
    KeptError(const KeptError&) = delete;
    KeptError& operator=(const KeptError&) = delete;

private:
    const PlatformError saved;
};

// Closes a file opened for reading at the end of the scope.
class ReadingFile {
public:
    explicit ReadingFile(intptr_t opened) : file(opened) {}
    ~ReadingFile() {
        if (file == -1) return;
        const KeptError kept;
        CloseNativeFile(file);
    }
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;
    intptr_t get() const { return file; }

private:
    const intptr_t file;
};

}  // namespace

WholeFileWriter::~WholeFileWriter() { Discard(); }

bool WholeFileWriter::Open(const std::string& path, uint32_t mode) {
    Discard();
    const std::string part = path + ".part";
    bool exists = false;
    intptr_t created = CreateNativeFile(part, mode, exists);
    // What stands at the name is gone before the second try; a name that
    // comes back in between makes it fail again rather than be written through.
    if (created == -1 && exists && RemoveNativeFile(part)) created = CreateNativeFile(part, mode, exists);
    if (created == -1) return false;
    file = created;
    target = path;
    temporary = part;
    return true;
}

bool WholeFileWriter::Append(std::string_view bytes) {
    if (file == -1) return false;
    if (WriteNativeFile(file, bytes.data(), bytes.size())) return true;
    Discard();
    return false;
}

bool WholeFileWriter::Commit() {
    if (file == -1) return false;
    const intptr_t written = std::exchange(file, -1);
    bool done = SyncNativeFile(written);
    if (done) {
        done = CloseNativeFile(written);
    } else {
        const KeptError kept;
        CloseNativeFile(written);
    }
    if (!done || !RenameNativeFile(temporary, target)) {
        Discard();
        return false;
    }
    temporary.clear();
    return SyncNativeFolderOf(target);
}

void WholeFileWriter::Discard() {
    const KeptError kept;
    if (file != -1) CloseNativeFile(std::exchange(file, -1));
    if (!temporary.empty()) RemoveNativeFile(std::exchange(temporary, std::string()));
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, uint32_t mode) {
    WholeFileWriter writer;
    return writer.Open(path, mode) && writer.Append(bytes) && writer.Commit();
}

FileRead ReadWholeFile(const std::string& path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    NativeOpenFailure failure = NativeOpenFailure::None;
    const ReadingFile file(OpenNativeFileForReading(path, failure));
    if (file.get() == -1) {
        switch (failure) {
            case NativeOpenFailure::Missing: return FileRead::Missing;
            case NativeOpenFailure::NotRegular: return FileRead::NotRegular;
            default: return FileRead::Failed;
        }
    }
    char chunk[16384];
    for (;;) {
        size_t got = 0;
        if (!ReadNativeFile(file.get(), chunk, sizeof chunk, got)) {
            bytes.clear();
            return FileRead::Failed;
        }
        if (got == 0) return FileRead::Done;
        if (got > maxBytes - bytes.size()) {
            bytes.clear();
            return FileRead::TooLarge;
        }
        bytes.append(chunk, got);
    }
}

}  // namespace os
