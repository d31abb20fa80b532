// The report descriptor reader: one pass over the items, keeping the global
// state (with its Push/Pop stack), the usages of the pending main item and,
// within each top-level collection, the bit count of every report by kind
// and report id.
#include "os/hid_report_descriptor.h"

#include <algorithm>
#include <cstring>

namespace os {
namespace {

constexpr uint16_t kDigitizersPage = 0x0D;
constexpr uint16_t kWidthUsage = 0x48;

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };

enum GlobalTag : uint8_t { kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };

enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint32_t kMainFlagVariable = 0x02;

struct GlobalState {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// A usage of a local item: 4-byte items carry their own page in the high
// half; shorter ones take the usage page in force at the main item.
struct LocalUsage {
    uint32_t value = 0;
    bool extended = false;

    uint32_t Resolve(uint32_t usagePage) const { return extended ? value : (usagePage << 16) | (value & 0xFFFF); }
};

// Only what the summary needs of the local items before one main item.
struct LocalState {
    bool hasUsage = false;
    LocalUsage firstUsage;
    bool hasWidthUsage = false;       // a 4-byte Width usage
    bool hasShortWidthUsage = false;  // a shorter usage 0x48, page not yet known
    bool hasMinimum = false;
    LocalUsage minimum;
    bool rangeHasWidth = false;       // a full Usage Minimum/Maximum pair covering Width
    bool shortRangeHasWidth = false;  // the same with short items, page not yet known

    bool HasWidth(uint32_t usagePage) const {
        return hasWidthUsage || rangeHasWidth || (usagePage == kDigitizersPage && (hasShortWidthUsage || shortRangeHasWidth));
    }
};

constexpr uint32_t kWidth = (uint32_t{kDigitizersPage} << 16) | kWidthUsage;

uint32_t ReadLittleEndian(const uint8_t* data, uint32_t size) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
    return value;
}

void AddLocal(LocalState& local, uint8_t tag, uint32_t value, uint32_t size) {
    const LocalUsage usage{value, size == 4};
    switch (tag) {
        case kUsage:
            if (!local.hasUsage) local.firstUsage = usage;
            local.hasUsage = true;
            if (usage.extended) local.hasWidthUsage = local.hasWidthUsage || value == kWidth;
            else local.hasShortWidthUsage = local.hasShortWidthUsage || (value & 0xFFFF) == kWidthUsage;
            break;
        case kUsageMinimum:
            local.minimum = usage;
            local.hasMinimum = true;
            break;
        case kUsageMaximum:
            if (!local.hasMinimum) break;
            if (usage.extended || local.minimum.extended) {
                // A range given with full usages stays within the page of its minimum.
                const uint32_t page = local.minimum.extended ? local.minimum.value >> 16 : usage.value >> 16;
                const uint32_t low = local.minimum.value & 0xFFFF;
                const uint32_t high = usage.value & 0xFFFF;
                if (page == kDigitizersPage && low <= kWidthUsage && kWidthUsage <= high) local.rangeHasWidth = true;
            } else {
                const uint32_t low = local.minimum.value & 0xFFFF;
                const uint32_t high = usage.value & 0xFFFF;
                if (low <= kWidthUsage && kWidthUsage <= high) local.shortRangeHasWidth = true;
            }
            local.hasMinimum = false;
            break;
        default:
            break;  // designators, strings and delimiters say nothing about lengths or usages we need
    }
}

// Bits of each report of one top-level collection, by kind (input, output,
// feature) and report id, turned into the collection's lengths.
void SetLengths(const uint32_t (&reportBits)[3][256], ReportDescriptorSummary& collection) {
    uint32_t* const lengths[3] = {&collection.inputReportLength, &collection.outputReportLength,
                                  &collection.featureReportLength};
    for (int kind = 0; kind < 3; ++kind) {
        const uint32_t longestBits = *std::max_element(reportBits[kind], reportBits[kind] + 256);
        *lengths[kind] = longestBits == 0 ? 0 : (longestBits + 7) / 8 + 1;
    }
}

}  // namespace

DescriptorFault ParseReportDescriptor(const uint8_t* bytes, size_t size,
                                      std::vector<ReportDescriptorSummary>& collections) {
    uint32_t reportBits[3][256] = {};
    GlobalState global;
    GlobalState globalStack[kMaxGlobalStackDepth];
    uint32_t globalDepth = 0;
    LocalState local;
    // The link collection number of each open collection: 0 for a top-level
    // one, then 1, 2, ... in the order they open within it.
    uint32_t linkStack[kMaxCollectionDepth];
    uint32_t depth = 0;
    uint32_t collectionsInTopLevel = 0;
    std::vector<ReportDescriptorSummary> found;
    ReportDescriptorSummary current;  // the open top-level collection

    size_t at = 0;
    while (at < size) {
        const uint8_t prefix = bytes[at];
        if (prefix == kLongItemPrefix) {
            // A long item: size and tag in the next two bytes; none is defined, so it is skipped.
            if (size - at < 3) return DescriptorFault::Truncated;
            const size_t dataSize = bytes[at + 1];
            if (size - at - 3 < dataSize) return DescriptorFault::Truncated;
            at += 3 + dataSize;
            continue;
        }
        const uint32_t dataSize = (prefix & 3) == 3 ? 4 : prefix & 3;
        if (size - at - 1 < dataSize) return DescriptorFault::Truncated;
        const uint32_t value = ReadLittleEndian(bytes + at + 1, dataSize);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        at += 1 + dataSize;

        if (type == kGlobal) {
            switch (tag) {
                case kUsagePage: global.usagePage = value & 0xFFFF; break;
                case kReportSize: global.reportSize = value; break;
                case kReportCount: global.reportCount = value; break;
                case kReportId:
                    if (value == 0 || value > 255) return DescriptorFault::BadReportId;
                    global.reportId = value;
                    break;
                case kPush:
                    if (globalDepth == kMaxGlobalStackDepth) return DescriptorFault::TooDeep;
                    globalStack[globalDepth++] = global;
                    break;
                case kPop:
                    if (globalDepth == 0) return DescriptorFault::Unbalanced;
                    global = globalStack[--globalDepth];
                    break;
                default: break;  // logical and physical ranges, units: no bearing on lengths
            }
            continue;
        }
        if (type == kLocal) {
            AddLocal(local, tag, value, dataSize);
            continue;
        }
        if (type != kMain) continue;  // reserved item type

        switch (tag) {
            case kCollection:
                if (depth == kMaxCollectionDepth) return DescriptorFault::TooDeep;
                if (depth == 0) {
                    collectionsInTopLevel = 0;
                    linkStack[depth] = 0;
                    current = ReportDescriptorSummary{};
                    std::memset(reportBits, 0, sizeof reportBits);
                    if (local.hasUsage) {
                        const uint32_t usage = local.firstUsage.Resolve(global.usagePage);
                        current.usagePage = static_cast<uint16_t>(usage >> 16);
                        current.usage = static_cast<uint16_t>(usage & 0xFFFF);
                    }
                } else {
                    linkStack[depth] = ++collectionsInTopLevel;
                }
                ++depth;
                break;
            case kEndCollection:
                if (depth == 0) return DescriptorFault::Unbalanced;
                --depth;
                if (depth == 0) {
                    SetLengths(reportBits, current);
                    found.push_back(current);
                }
                break;
            case kInput:
            case kOutput:
            case kFeature: {
                if (depth == 0) return DescriptorFault::NoCollection;
                const uint64_t bits = uint64_t{global.reportSize} * global.reportCount;
                const int kind = tag == kInput ? 0 : tag == kOutput ? 1 : 2;
                uint32_t& total = reportBits[kind][global.reportId];
                if (bits > uint64_t{kMaxReportBytes} * 8 - total) return DescriptorFault::AbsurdSize;
                total += static_cast<uint32_t>(bits);
                if (tag == kInput && (value & kMainFlagVariable) != 0 && global.reportSize > 1 &&
                    linkStack[depth - 1] == 1 && local.HasWidth(global.usagePage))
                    current.hasContactWidth = true;
                break;
            }
            default:
                break;  // reserved main tags
        }
        local = LocalState{};
    }
    if (depth != 0) return DescriptorFault::Unbalanced;
    if (found.empty()) return DescriptorFault::NoCollection;
    collections = std::move(found);
    return DescriptorFault::None;
}

}  // namespace os
