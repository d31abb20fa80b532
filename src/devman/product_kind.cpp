// The product kind table and the rule of kinds and operating systems.
#include "devman/product_kind.h"

#include <array>

namespace {

// Finds a product id's kind by a linear search of a constant table, and decides from kind and
// system code alone whether the two fit; neither function keeps state.
struct ProductKindEntry {
    int32_t productId;
    int32_t kind;
};

constexpr std::array<ProductKindEntry, 26> kProductKinds = {{
    {0x0001, 1},
    {0x0010, 2},
    {0x0100, 3}, {0x0103, 3}, {0x0106, 3}, {0x0109, 3}, {0x010C, 3}, {0x010F, 3}, {0x0200, 3}, {0x0203, 3},
    {0x0101, 4}, {0x0104, 4}, {0x0107, 4}, {0x010A, 4}, {0x010D, 4}, {0x0110, 4}, {0x0201, 4}, {0x0204, 4},
    {0x0102, 5}, {0x0105, 5}, {0x0108, 5}, {0x010B, 5}, {0x010E, 5}, {0x0111, 5}, {0x0202, 5}, {0x0205, 5},
}};

}  // namespace

int32_t LookupProductKind(int32_t productId) {
    for (const ProductKindEntry& entry : kProductKinds) {
        if (entry.productId == productId) return entry.kind;
    }
    return 0;
}

bool ProductKindSuitsOs(int32_t kind, int32_t osVersionCode) {
    // With code 13 only kind 5 passes, with 11 kinds 4 and 5; kind 0 of an unlisted id still
    // passes for other codes, such as 10.
    return (osVersionCode != 11 && osVersionCode != 13) || kind == 5 || (osVersionCode == 11 && kind == 4);
}
