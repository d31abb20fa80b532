// Named shared memory: a block of bytes that every process using the same
// name sees (see os/event.h for names). Like a Windows file mapping on the
// paging file, a block lives while some process has it open: the first
// process to open a name that nobody holds creates it, zero-filled.
#pragma once

#include <cstddef>
#include <string_view>

#include "os/handle.h"

namespace os {

// Opens the named block, creating it when no process has it yet. `createdNew`
// is true only for the process that created it. Returns nullptr when the block
// cannot be created or opened. An existing block keeps the size its creator
// gave it; when that is smaller than `size`, this call or MapView fails.
NativeHandle CreateNamedMapping(std::string_view name, size_t size, bool& createdNew);

// Opens the named block only when some process holds it; never creates one,
// so a reader can look for a block without making it exist. Returns nullptr
// on failure, with `missing` true when no process holds a block of that name
// and false when it exists but cannot be opened (or, on Linux, is smaller
// than `size`). The handle is closed and mapped like any other mapping's.
NativeHandle OpenNamedMapping(std::string_view name, size_t size, bool& missing);

// Maps a read/write view of the first `size` bytes of the block. Returns
// nullptr on failure. Every view is unmapped with UnmapView before the
// mapping's handle is closed.
void* MapView(NativeHandle mapping, size_t size);
bool UnmapView(void* view, size_t size);

}  // namespace os
