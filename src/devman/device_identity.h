// The identity of a touch controller as the device manager publishes it in
// the state block: manufacturer, product and firmware version texts. An HID
// controller gives its HID strings and version number through the report
// channel open on it; a controller behind the vendor pipe driver has them
// in the machine values that the driver's side keeps. These functions read
// and write the texts only; when to read them and what to announce is the
// device manager's (devman/tv_dev_man.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "devman/device_table.h"
#include "devman/report_channel.h"
#include "devman/shared_device_state.h"
#include "os/hid_bus.h"

// The three texts, each zero-terminated and cut to its field's size.
struct DeviceIdentity {
    char manufacturer[kManufacturerSize];
    char product[kProductSize];
    char version[kVersionSize];
};

// The identity text of a version number: "HS" for kind 4, "HM" for kind 5,
// "R" otherwise, then bits 8..11, 4..7 and 0..3 as decimal numbers
// ("%s%d%d%d"). Cut to fit `size` with its zero.
void FormatVersion(char* text, size_t size, int32_t productKind, uint16_t versionNumber);

// The vendor-pipe identity from the machine values (read only). Returns 1
// when all three texts were read, 0 otherwise; the texts hold at most their
// field's size minus one characters.
int32_t ReadRegistryIdentity(char (&manufacturer)[kManufacturerSize], char (&product)[kProductSize],
                             char (&version)[kVersionSize]);

// The identity of `record`: for an HID record its strings and version
// (formatted for `productKind`) read through `channel`, which is open on it,
// an empty text for each failed read; for a vendor-pipe record the machine
// values. False when those cannot be had.
bool ReadIdentity(const os::HidLibrary& hid, const ReportChannel& channel, const _tvSDev& record,
                  int32_t productKind, DeviceIdentity& identity);

// Writes the three texts into the block where they differ from what it
// holds; returns whether any text changed.
bool WriteIdentityTexts(SharedDeviceState& state, const char* manufacturer, const char* product,
                        const char* version);
