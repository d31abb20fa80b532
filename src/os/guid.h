// Globally unique identifiers, laid out as the system's GUID: device
// interface classes are named by them.
#pragma once

#include <cstdint>

namespace os {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

}  // namespace os
