// Loading the decoding library and calling its entry points.
#include "firmware/decoder_library.h"

#include "os/executable_path.h"

// Binds the decoding library's two entry points and forwards calls to them. Load looks both up
// into locals and stores them only when both exist, so a failure at any step leaves both pointers
// null and the forwarding calls return 0. TavikDecoder runs Load once per process, on the path
// beside the running program.
bool DecoderLibrary::Load(const std::string& path) {
    getDecodedSize = nullptr;
    decode = nullptr;
    failure.clear();
    if (path.empty()) {
        failure = "cannot find the decoding library: the running program's folder is unknown";
        return false;
    }
    if (!library.Load(path)) {
        failure = "cannot load " + path + ": " + library.Failure();
        return false;
    }
    auto sizeEntry = reinterpret_cast<tvXesGetDecodedSizeFunction>(library.FindSymbol(kGetDecodedSizeName));
    if (sizeEntry == nullptr) {
        // Built before Unload, so the message carries the library's text as the failed lookup left
        // it.
        failure = path + " has no entry point " + kGetDecodedSizeName + " (" + library.Failure() + ")";
        library.Unload();
        return false;
    }
    auto decodeEntry = reinterpret_cast<tvXesDecodeFunction>(library.FindSymbol(kDecodeName));
    if (decodeEntry == nullptr) {
        failure = path + " has no entry point " + kDecodeName + " (" + library.Failure() + ")";
        library.Unload();
        return false;
    }
    getDecodedSize = sizeEntry;
    decode = decodeEntry;
    return true;
}

int32_t DecoderLibrary::GetDecodedSize(const char* path) const {
    return getDecodedSize != nullptr ? getDecodedSize(path, 0) : 0;
}

int32_t DecoderLibrary::Decode(const char* path, char* buffer) const {
    return decode != nullptr ? decode(path, buffer, 0) : 0;
}

std::string TavikDecoderPath() {
    const std::string folder = os::ExecutableFolder();
    // An empty path makes Load report the unknown folder instead of trying a bare file name.
    if (folder.empty()) return {};
    return folder + os::PathSeparator() + BRIMLO_DECODER_FILE_NAME;
}

const DecoderLibrary& TavikDecoder() {
    // Loaded by the first caller; a function-local static is initialised once
    // even when two threads get here together.
    static const DecoderLibrary& library = []() -> const DecoderLibrary& {
        static DecoderLibrary loaded;
        // The result is dropped: after a failure the object stays unloaded with its reason in
        // Failure(), and later calls return it without another attempt.
        loaded.Load(TavikDecoderPath());
        return loaded;
    }();
    return library;
}
