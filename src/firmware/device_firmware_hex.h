// A device's firmware as the Intel HEX text of a firmware file: the text
// that, packed and given to an update of a device of the same layout, puts
// the same bytes back. It inverts the mapping pass (firmware/hex_parser.cpp):
// a region's byte k lies at file byte address start × bytes per address + k,
// and with two bytes per address the reset vector rule is undone: the
// file's first kBootCopyBytes bytes are the copy that the region at device
// address kBootCopyRegionStart holds (the application's vector), not the
// bootloader's vector that the region at address 0 holds.
#pragma once

#include <string>

#include "firmware/device_read.h"

// The text, regions in table order, written by IntelHexWriter (16-byte
// records, CR LF, one end-of-file record); every byte of every region is
// written, erased ones too. With two bytes per address the reset vector of
// the region at address 0 is undone: its first kBootCopyBytes bytes are
// taken from the region at kBootCopyRegionStart (as far as it reaches), and
// where that copy does not give it, the byte whose value the mapping pass
// keeps at address 0 (the last of the vector's bytes 3 to 5) is the device's
// byte there. The copy's own place is written as the device holds it, which
// the mapping pass ignores. A device whose memory at address 0 no firmware
// file could have given (its bytes 1 to 5 not those of the bootloader's
// vector) therefore gets the bootloader's vector there when the text is
// programmed back. Returns false with `text` empty when a region reaches
// beyond the 32-bit byte addresses (never for a layout QueryDeviceLayout
// passed).
bool DeviceFirmwareHex(const DeviceFirmware& firmware, std::string& text);
