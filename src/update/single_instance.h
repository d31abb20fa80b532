// The single-instance mutex: while one copy of the tool (the dialog or
// brimlo-cli update) holds it, no other copy starts an update, so two
// updates never fight over one controller.
#pragma once

#include <string>

#include "support/oc_hand.h"

constexpr const char* kInstanceMutexName = "Global\\TVBRIML-088FA840-B10D-11D3-BC36-006067709674";
constexpr const char* kAnotherInstanceMessage =
    "another Brimlo is running on this machine (an update, the dialog or the device manager); try again once it "
    "has ended";

class SingleInstance {
public:
    // Creates the named mutex `name` and keeps it for the holder's life.
    // Returns false, holding nothing, when another process has it already,
    // or when it cannot be had at all (the other copy may hold it under
    // rights this process lacks).
    bool Acquire(const std::string& name = kInstanceMutexName);

private:
    OCHand_CloseHandle mutex{nullptr};
};
