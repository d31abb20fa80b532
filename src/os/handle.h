// Native handles as the portable code sees them. On Windows a NativeHandle is
// the kernel's HANDLE; on Linux it points to an object of the posix backend.
// Portable code only stores, compares, waits on and closes them.
//
// nullptr is the one "no handle" value: every open or creation in this layer
// (device files, threads, events, mutexes) returns it when it fails.
#pragma once

namespace os {

using NativeHandle = void*;

// Closes any handle made by this layer. Returns false for nullptr or a
// handle the system refuses to close.
bool CloseNativeHandle(NativeHandle handle);

}  // namespace os
