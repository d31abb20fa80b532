// The addresses a firmware file's HEX text gives data for: the lowest and
// the end of the highest, as `brimlo-cli check` shows them.
#pragma once

#include <cstdint>
#include <string_view>

struct HexExtent {
    bool any = false;      // whether any data record was found
    uint64_t first = 0;    // lowest byte address with data
    uint64_t end = 0;      // one past the highest
    uint64_t bytes = 0;    // data bytes in all records
};

// Walks the data records (type 00) of a text that passed the firmware check,
// with extended segment (02) and linear (04) addresses, up to the end-of-file
// record. Lines it cannot read are passed over: the check has judged them.
HexExtent FindHexExtent(std::string_view text);
