// The product kind table and the rule of kinds and operating systems.
#include "devman/product_kind.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductKind, EveryListedIdAndSomeThatAreNot) {
    const struct {
        int32_t productId;
        int32_t kind;
    } cases[] = {
        {0x0001, 1}, {0x0010, 2},
        {0x0100, 3}, {0x0103, 3}, {0x0106, 3}, {0x0109, 3}, {0x010C, 3}, {0x010F, 3}, {0x0200, 3}, {0x0203, 3},
        {0x0101, 4}, {0x0104, 4}, {0x0107, 4}, {0x010A, 4}, {0x010D, 4}, {0x0110, 4}, {0x0201, 4}, {0x0204, 4},
        {0x0102, 5}, {0x0105, 5}, {0x0108, 5}, {0x010B, 5}, {0x010E, 5}, {0x0111, 5}, {0x0202, 5}, {0x0205, 5},
        // Neighbours of listed ids and ids beyond 16 bits. (The bootloader's id 16
        // is 0x0010, kind 2.)
        {0x0000, 0}, {0x0002, 0}, {0x0011, 0}, {0x0112, 0}, {0x0206, 0}, {0x01FF, 0},
        {0x10103, 0}, {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupProductKind(c.productId), c.kind) << std::hex << c.productId;
}

TEST(ProductKind, SuitsRule) {
    // Codes other than 11 and 13 suit every kind.
    for (int32_t os : {0, 6, 7, 8, 12}) {
        for (int32_t kind = 0; kind <= 5; ++kind) EXPECT_TRUE(ProductKindSuitsOs(kind, os)) << os << "/" << kind;
    }
    for (int32_t kind = 0; kind <= 5; ++kind) {
        EXPECT_EQ(ProductKindSuitsOs(kind, 11), kind == 4 || kind == 5) << kind;
        EXPECT_EQ(ProductKindSuitsOs(kind, 13), kind == 5) << kind;
    }
}

}  // namespace
