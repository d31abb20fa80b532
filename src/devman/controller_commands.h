// The commands the device manager sends to a touch controller in normal
// mode (never to one in download mode), their preconditions in `settings`,
// and the product kind rules that decide them.
//
// Every command works through a ControllerLink: the parts of the device
// manager that a command needs, lent as references so that a command sees
// their values of the moment. Every command holds the device mutex from
// start to end, takes the current device for a null record, goes through
// deviceChannel for the current device and through a channel of its own for
// any other record, and is one output report of the record's output report
// length. Each returns 1 when every report went out whole, 0 otherwise (no
// device, not HID, precondition not met, open or write failed or timed out).
#pragma once

#include <cstdint>

#include "devman/device_table.h"
#include "devman/report_channel.h"
#include "devman/shared_device_state.h"
#include "devman/tv_device.h"
#include "support/oc_vect.h"

// What the commands use of the device manager that owns this link: its
// table (record paths, FindDevice) with the device mutex, the current
// device and the channel kept open on it, the one buffer every report is
// assembled in (guarded by the mutex), the shared block whose settings,
// sizes and mode select the commands read, and the operating-system code.
struct ControllerLink {
    tvCDevice& devices;
    _tvSDev* const& currentDevice;
    ReportChannel& deviceChannel;
    OCVect<char>& reportBuffer;
    SharedDeviceState* const& sharedState;
    const int32_t& osVersionCode;
};

// The three flags of EvaluateProductKind.
struct ProductKindFit {
    int32_t suits;          // the kind suits the operating system
    int32_t suitsOrForced;  // 1 when settings bit 1 is set, else suits
    int32_t notKindFive;
};

// 0xA1 with the parameter of osVersionCode; needs settings bit 0.
int32_t SendOsCode(const ControllerLink& link, const _tvSDev* record);

// 0xA5 with `integerBlock`, then 0xA6 with `floatBlock` (a null block is
// skipped; both null send nothing and give 1); needs settings bit 0, and
// bit 1 or 3 unless `force` is nonzero. A short 0xA5 sends no 0xA6.
int32_t SendMatrices(const ControllerLink& link, const int32_t* integerBlock, const float* floatBlock,
                     const _tvSDev* record, int32_t force);

// 0xA4 with the mode of modeSelect; needs settings bit 0, and bit 4 unless
// `force` is nonzero. For modeSelect values 4 to 7 no mode byte exists:
// nothing is sent and 0 is returned.
int32_t SendModeByte(const ControllerLink& link, const _tvSDev* record, int32_t force);

// 0xA3 switching the first or `second` feature on or off; only for product
// kinds 3 and 4.
int32_t SendFeatureSwitch(const ControllerLink& link, const _tvSDev* record, int32_t on, int32_t second);

// Before the device on `channel` stops being current: switches off at it
// each feature that settings bits 8 and 9 hold on. Does nothing for a closed
// channel or a path the table no longer lists.
void SwitchFeaturesOff(const ControllerLink& link, const ReportChannel& channel);

// The product kind rules for `productId` on the system of `osCode`.
ProductKindFit EvaluateProductKind(const ControllerLink& link, int32_t productId, int32_t osCode);
// `suits` for the current device, and its negation; 0 both when there is no
// current HID device.
int32_t CurrentKindSuitsOs(const ControllerLink& link);
int32_t CurrentKindMisfitsOs(const ControllerLink& link);
