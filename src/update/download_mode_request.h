// The request that asks a controller in normal mode to restart into its
// bootloader, written to one device path: the HID framing (one whole output
// report of the interface's own length, command 0xA2 with value 1) or the
// vendor pipe framing (the four bytes of kPipeDownloadModeRequest to the
// write pipe). Both the single-device update and line mode send it through
// here; which path it goes to is the caller's, and must be one its own scan
// listed.
#pragma once

#include <cstdint>
#include <string>

// The HID framing when `reportLength` is not 0 (the interface's output
// report length), the pipe framing when it is 0. Opens `path` for writing
// and writes the request once, within a second. Returns false when no report
// of that length can be made or the path does not open; the write's own
// outcome is not looked at, since a controller that takes the request may
// leave the bus at once.
bool WriteDownloadModeRequest(const std::string& path, uint32_t reportLength);
