// The default contents of a freshly created state block.
#include "devman/shared_device_state.h"

#include <cstring>

void WriteDefaultState(SharedDeviceState& state) {
    std::memset(&state, 0, sizeof state);
    std::memcpy(state.matrixInt, kDefaultMatrixInt, sizeof state.matrixInt);
    std::memcpy(state.matrixFloat, kDefaultMatrixFloat, sizeof state.matrixFloat);
    state.auxFlags = kDefaultAuxFlags;
    state.sizeX = kDefaultSizeX;
    state.sizeY = kDefaultSizeY;
}
