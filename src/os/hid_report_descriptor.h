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
//
// Every walk over a descriptor's items (the summary, the report-id check of
// the Linux device files) frames them with one item reader.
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

// One item of a report descriptor.
struct ReportItem {
    bool isLong = false;  // a long item (prefix 0xFE); none is defined, so readers skip them
    uint8_t type = 0;     // short items: 0 main, 1 global, 2 local, 3 reserved
    uint8_t tag = 0;      // short items: the prefix's high four bits; long items: their tag byte
    uint32_t size = 0;    // data bytes: 0, 1, 2 or 4 for a short item, up to 255 for a long one
    uint32_t value = 0;   // short items: the data, little-endian; 0 for long items
};

// Frames the items of a descriptor one after the other, never reading past
// its end.
class ReportItemReader {
public:
    ReportItemReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    // The next item. False at the end, and at an item that runs past the end
    // (Truncated() is then true and every later call is false too).
    bool Next(ReportItem& item);

    bool Truncated() const { return truncated_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool truncated_ = false;
};

// True when a Report ID item (global tag 8) comes before the end of the
// descriptor, or before an item that runs past it: the device's reports are
// numbered.
bool DeclaresReportIds(const uint8_t* bytes, size_t size);

// Reads `size` bytes. Returns DescriptorFault::None and fills `collections`
// with one summary per top-level collection, in their order (at least one),
// or the first fault found, leaving `collections` as it was.
DescriptorFault ParseReportDescriptor(const uint8_t* bytes, size_t size,
                                      std::vector<ReportDescriptorSummary>& collections);

}  // namespace os
