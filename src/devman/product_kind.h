// The product kinds of the maker's touch controllers, keyed by product id,
// and the rule that says whether a kind suits the host operating system.
// The kind chooses which commands a controller takes (only kinds 3 and 4
// switch features) and the prefix of its version text.
#pragma once

#include <cstdint>

// The kind of `productId`: 1 (0x0001), 2 (0x0010), or 3, 4 or 5 for the
// three series of touch controllers; 0 for an id not listed.
int32_t LookupProductKind(int32_t productId);

// Whether a controller of `kind` suits the operating system of
// `osVersionCode`: every kind suits a code other than 11 and 13; kind 5
// suits every code; with code 11 kind 4 suits as well.
bool ProductKindSuitsOs(int32_t kind, int32_t osVersionCode);
