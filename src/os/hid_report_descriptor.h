// Reading a HID report descriptor for what Windows' HID capabilities tell of
// each top-level collection, which Windows offers as an interface of its
// own: its usage, its longest input, output and feature report, and whether
// its input reports carry a Digitizers Width value in link collection 1. The
// Linux backend uses it on the descriptor that hidraw hands out, where one
// node carries every top-level collection of a USB interface; it is plain
// byte work and runs on both systems.
//
// Lengths follow Windows: the bytes of the collection's longest report of the
// kind plus one for the report id, which counts even when the device uses no
// report ids; 0 when the collection declares no report of the kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace os {

// One top-level collection.
struct ReportDescriptorSummary {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint32_t inputReportLength = 0;
    uint32_t outputReportLength = 0;
    uint32_t featureReportLength = 0;
    bool hasContactWidth = false;
};

enum class DescriptorFault {
    None,
    Truncated,      // an item runs past the end
    TooDeep,        // collections or Push items nested beyond the limits
    AbsurdSize,     // a report longer than kMaxReportBytes
    Unbalanced,     // End Collection or Pop without its partner, or a collection left open
    BadReportId,    // Report ID 0 or above 255
    NoCollection,   // no top-level collection, or a report item outside one
};

constexpr uint32_t kMaxCollectionDepth = 32;
constexpr uint32_t kMaxGlobalStackDepth = 16;
constexpr uint32_t kMaxReportBytes = 16384;

// Reads `size` bytes. Returns DescriptorFault::None and fills `collections`
// with one summary per top-level collection, in their order (at least one),
// or the first fault found, leaving `collections` as it was.
DescriptorFault ParseReportDescriptor(const uint8_t* bytes, size_t size,
                                      std::vector<ReportDescriptorSummary>& collections);

}  // namespace os
