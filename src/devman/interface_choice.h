// Which records of the device table the device manager makes its current
// device and its input interface after a scan that changed the table. Among
// several records that qualify, the one nearest the end of the table wins:
// the one added last.
#pragma once

#include "devman/device_table.h"

// The two records chosen; either may be null.
struct InterfaceChoice {
    _tvSDev* command = nullptr;  // becomes currentDevice
    _tvSDev* input = nullptr;    // becomes currentInputDevice
};

// Among HID records that can be read and written: the command interface
// has output reports longer than 60 bytes, the input interface input
// reports longer than 60 bytes (often both are one record).
InterfaceChoice ChooseHidInterfaces(DeviceTable& table);

// Among vendor-pipe records: the write pipe (write only) as the command
// interface, the read pipe (read only) as the input interface.
InterfaceChoice ChoosePipeInterfaces(DeviceTable& table);

// Device paths compare ignoring letter case. The paths are ASCII on both
// systems, so ASCII folding is the whole rule. False when either is null.
bool SamePathIgnoringCase(const char* a, const char* b);
