// The one place where a checked firmware file is judged by its signature
// before any controller is touched: every update path (the dialog's flow,
// brimlo-cli update, line mode, a take-up of a pending update) asks here,
// with the run's key ring and the operator's choices, and refuses the file
// when the verdict does not accept it (trust/signature_policy.h).
//
// The signature is read beside the file's name (NAME.tfw.minisig) at the
// judgement; the firmware's bytes are those read once (checked_firmware.h),
// the same bytes that are programmed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/checked_firmware.h"
#include "trust/signature_policy.h"

// What a run decided about trust, once: the keys and the operator's choices.
struct FirmwareTrust {
    std::shared_ptr<const KeyRing> ring;  // null: no key known
    bool allowUnsigned = false;           // --allow-unsigned or AllowUnsignedLocalFiles=1
    bool allowDowngrade = false;          // --allow-downgrade
};

// The controller's facts from its product text and version text: the model
// as the firmware name rule reads it (empty when the text names none) and the
// version text as it reports it.
ControllerFacts FactsOfController(std::string_view product, std::string_view versionText);

// Judges `firmware` (which passed its checks) for `controller` (none: a
// controller in download mode, which names neither model nor version).
SignatureVerdict JudgeCheckedFirmware(const CheckedFirmware& firmware, const FirmwareTrust& trust,
                                      const std::optional<ControllerFacts>& controller,
                                      FileOrigin origin = FileOrigin::Local);

// For a take-up: empty when `firmware` holds the bytes a pending entry
// recorded (`recordedSha256`; empty: an entry of an older program, which
// recorded none), else the refusal, which says how to go on.
std::string ChangedSincePendingRefusal(const CheckedFirmware& firmware, const std::string& recordedSha256);
