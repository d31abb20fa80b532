// MakerVendorId: the USB vendor id that the served controllers present in
// normal and in download mode. It is a build setting (the CMake cache entry
// BRIMLO_MAKER_VENDOR_ID); the source holds no value of its own.
#pragma once

#include <cstdint>

constexpr int32_t MakerVendorId = BRIMLO_MAKER_VENDOR_ID;
static_assert(MakerVendorId > 0 && MakerVendorId <= 0xFFFF, "BRIMLO_MAKER_VENDOR_ID must be a 16-bit USB vendor id");
