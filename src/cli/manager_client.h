// The client side of a running device manager, as brimlo-cli's state,
// request and watch commands use it: the state block, the two command
// channels with their events and the device mutex, opened only when a
// manager already holds them. Nothing is created when no manager runs, so
// looking does not make an empty state block appear.
//
// The objects are the machine's own, unless the environment variable
// BRIMLO_OBJECT_TAG is set: then its text is appended to every name, as
// `brimlo-cli manager` does, so that tests can run a manager of their own
// beside the machine's.
#pragma once

#include <cstdint>
#include <string>

#include "devman/command_channel.h"
#include "devman/shared_device_state.h"
#include "devman/tv_dev_man.h"
#include "support/oc_hand.h"

// The names the CLI's manager and its clients use (see above).
ManagerObjectNames CliObjectNames();

class ManagerClient {
public:
    // Opens the state block and the device mutex. Returns false with `error`
    // set; kNoManagerMessage when no process holds the state block.
    bool OpenState(std::string& error);

    // OpenState, then both channels with their events. Returns false with
    // `error` set as OpenState does; the client is then closed again.
    bool OpenChannels(std::string& error);

    // A copy of the state block taken under the device mutex, so that the
    // texts belong to the product id beside them. Only after OpenState.
    SharedDeviceState Snapshot() const;

    // When cmdIn's event is set: under the device mutex reads the message
    // waiting in cmdIn into `message` and `path` (empty when the path does not
    // end within its field) and acknowledges it, as a receiving client does.
    // Returns false, touching nothing, when no message waits. Only after
    // OpenChannels.
    bool TakeMessage(ReplyRead& message, std::string& path);

    NamedBlock stateBlock;
    NamedBlock cmdOut;
    NamedBlock cmdIn;
    OCHand_CloseHandle deviceMutex{nullptr};
};

extern const char* const kNoManagerMessage;
