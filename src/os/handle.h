// Native handles as the portable code sees them. On Windows a NativeHandle is
// the kernel's HANDLE; on Linux it points to an object of the posix backend.
// Portable code only stores, compares, waits on and closes them.
#pragma once

#include <cstdint>

namespace os {

using NativeHandle = void*;

// The value that a failed open of a file or device returns (Windows'
// INVALID_HANDLE_VALUE). Thread, event and mutex creation return nullptr.
inline NativeHandle InvalidHandle() { return reinterpret_cast<NativeHandle>(~std::uintptr_t{0}); }

// Closes any handle made by this layer. Returns false for nullptr,
// InvalidHandle() or a handle the system refuses to close.
bool CloseNativeHandle(NativeHandle handle);

}  // namespace os
