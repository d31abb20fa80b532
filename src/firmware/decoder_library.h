// The decoding library (HIDTavik), loaded at run time from the folder of the
// running program. Without it, or without one of its two entry points, no
// firmware file can be read; Failure() then says why.
#pragma once

#include <cstdint>
#include <string>

#include "decoder/hid_tavik.h"
#include "os/shared_library.h"

class DecoderLibrary {
public:
    // Loads the library at `path` and finds tvXes_GetDecodedSize and
    // tvXes_Decode. Returns false, holding nothing, when the library cannot
    // be loaded (or `path` is empty) or lacks either entry point; Failure()
    // names the path and the missing piece.
    bool Load(const std::string& path);

    bool IsLoaded() const { return getDecodedSize != nullptr && decode != nullptr; }

    // tvXes_GetDecodedSize(path, 0); 0 when the library is not loaded.
    int32_t GetDecodedSize(const char* path) const;

    // tvXes_Decode(path, buffer, 0); 0 when the library is not loaded.
    int32_t Decode(const char* path, char* buffer) const;

    const std::string& Failure() const { return failure; }

private:
    os::SharedLibrary library;
    tvXesGetDecodedSizeFunction getDecodedSize = nullptr;
    tvXesDecodeFunction decode = nullptr;
    std::string failure;
};

// Full path of the decoding library beside the running program; empty when
// the program's folder is unknown.
std::string TavikDecoderPath();

// The process's decoding library, loaded from TavikDecoderPath() on the
// first call. Callers check IsLoaded() (or get 0 from its calls).
const DecoderLibrary& TavikDecoder();
