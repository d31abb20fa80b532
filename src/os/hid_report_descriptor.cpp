// The report descriptor reader: the framing of items, and one pass over them
// that hands each item to the part it concerns: the global state with its
// Push/Pop stack (GlobalItems), the usages of the pending main item
// (LocalState), the open collections and their link numbers
// (OpenCollections), and within each top-level collection the bit count of
// every report by kind and report id (ReportSizes). SummaryBuilder joins
// them into one summary per top-level collection.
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

// The global items in force, and the stack that Push and Pop keep of them.
class GlobalItems {
public:
    const GlobalState& Current() const { return current_; }

    // Applies one global item. Returns None, or the fault the item shows:
    // BadReportId, TooDeep (a Push beyond the stack) or Unbalanced (a Pop
    // with nothing pushed).
    DescriptorFault Apply(uint8_t tag, uint32_t value) {
        switch (tag) {
            case kUsagePage: current_.usagePage = value & 0xFFFF; break;
            case kReportSize: current_.reportSize = value; break;
            case kReportCount: current_.reportCount = value; break;
            case kReportId:
                if (value == 0 || value > 255) return DescriptorFault::BadReportId;
                current_.reportId = value;
                break;
            case kPush:
                if (depth_ == kMaxGlobalStackDepth) return DescriptorFault::TooDeep;
                stack_[depth_++] = current_;
                break;
            case kPop:
                if (depth_ == 0) return DescriptorFault::Unbalanced;
                current_ = stack_[--depth_];
                break;
            default: break;  // logical and physical ranges, units: no bearing on lengths
        }
        return DescriptorFault::None;
    }

private:
    GlobalState current_;
    GlobalState stack_[kMaxGlobalStackDepth];
    uint32_t depth_ = 0;
};

// The collections open at the current item, each with its link collection
// number: 0 for a top-level one, then 1, 2, ... in the order they open
// within it.
class OpenCollections {
public:
    bool AnyOpen() const { return depth_ > 0; }

    // The link collection number of the innermost open collection; call only
    // while one is open.
    uint32_t InnermostLink() const { return links_[depth_ - 1]; }

    // Opens a collection; false, opening nothing, when that would nest
    // deeper than kMaxCollectionDepth.
    bool Open() {
        if (depth_ == kMaxCollectionDepth) return false;
        if (depth_ == 0) {
            linksInTopLevel_ = 0;
            links_[depth_] = 0;
        } else {
            links_[depth_] = ++linksInTopLevel_;
        }
        ++depth_;
        return true;
    }

    // Closes the innermost collection; false when none is open.
    bool Close() {
        if (depth_ == 0) return false;
        --depth_;
        return true;
    }

private:
    uint32_t links_[kMaxCollectionDepth];
    uint32_t depth_ = 0;
    uint32_t linksInTopLevel_ = 0;
};

enum ReportKind { kInputReport = 0, kOutputReport = 1, kFeatureReport = 2, kReportKinds = 3 };

// Bits of each report of one top-level collection, by kind and report id.
class ReportSizes {
public:
    void Clear() { std::memset(bits_, 0, sizeof bits_); }

    // Adds `bits` to report `reportId` of `kind`; false, adding nothing, when
    // the report would pass kMaxReportBytes.
    bool Add(ReportKind kind, uint32_t reportId, uint64_t bits) {
        uint32_t& total = bits_[kind][reportId];
        if (bits > uint64_t{kMaxReportBytes} * 8 - total) return false;
        total += static_cast<uint32_t>(bits);
        return true;
    }

    // The collection's report lengths: the longest report of each kind in
    // bytes, plus one for the report id; 0 for a kind it has none of.
    void SetLengths(ReportDescriptorSummary& collection) const {
        uint32_t* const lengths[kReportKinds] = {&collection.inputReportLength, &collection.outputReportLength,
                                                 &collection.featureReportLength};
        for (int kind = 0; kind < kReportKinds; ++kind) {
            const uint32_t longestBits = *std::max_element(bits_[kind], bits_[kind] + 256);
            *lengths[kind] = longestBits == 0 ? 0 : (longestBits + 7) / 8 + 1;
        }
    }

private:
    uint32_t bits_[kReportKinds][256] = {};
};

// The summaries of the top-level collections, built item by item from the
// global state, the pending local items, the open collections and the
// report sizes.
class SummaryBuilder {
public:
    // Takes one short item. Returns None or the first fault it shows.
    DescriptorFault Take(const ReportItem& item) {
        switch (item.type) {
            case kGlobal:
                return globals_.Apply(item.tag, item.value);
            case kLocal:
                AddLocal(local_, item.tag, item.value, item.size);
                return DescriptorFault::None;
            case kMain: {
                const DescriptorFault fault = TakeMain(item.tag, item.value);
                // A main item uses up the local items before it.
                local_ = LocalState{};
                return fault;
            }
            default:
                return DescriptorFault::None;  // reserved item type
        }
    }

    // After the last item: None with the summaries moved to `collections`,
    // or Unbalanced (a collection still open) or NoCollection (none at all).
    DescriptorFault Finish(std::vector<ReportDescriptorSummary>& collections) {
        if (open_.AnyOpen()) return DescriptorFault::Unbalanced;
        if (found_.empty()) return DescriptorFault::NoCollection;
        collections = std::move(found_);
        return DescriptorFault::None;
    }

private:
    DescriptorFault TakeMain(uint8_t tag, uint32_t value) {
        switch (tag) {
            case kCollection: return OpenCollection();
            case kEndCollection: return CloseCollection();
            case kInput: return AddReport(kInputReport, value);
            case kOutput: return AddReport(kOutputReport, value);
            case kFeature: return AddReport(kFeatureReport, value);
            default: return DescriptorFault::None;  // reserved main tags
        }
    }

    DescriptorFault OpenCollection() {
        const bool topLevel = !open_.AnyOpen();
        if (!open_.Open()) return DescriptorFault::TooDeep;
        if (topLevel) {
            current_ = ReportDescriptorSummary{};
            sizes_.Clear();
            if (local_.hasUsage) {
                const uint32_t usage = local_.firstUsage.Resolve(globals_.Current().usagePage);
                current_.usagePage = static_cast<uint16_t>(usage >> 16);
                current_.usage = static_cast<uint16_t>(usage & 0xFFFF);
            }
        }
        return DescriptorFault::None;
    }

    DescriptorFault CloseCollection() {
        if (!open_.Close()) return DescriptorFault::Unbalanced;
        if (!open_.AnyOpen()) {
            sizes_.SetLengths(current_);
            found_.push_back(current_);
        }
        return DescriptorFault::None;
    }

    DescriptorFault AddReport(ReportKind kind, uint32_t flags) {
        if (!open_.AnyOpen()) return DescriptorFault::NoCollection;
        const GlobalState& global = globals_.Current();
        if (!sizes_.Add(kind, global.reportId, uint64_t{global.reportSize} * global.reportCount))
            return DescriptorFault::AbsurdSize;
        if (kind == kInputReport && IsWidthValue(flags)) current_.hasContactWidth = true;
        return DescriptorFault::None;
    }

    // Whether an input item reports a Width value (not a constant, wider
    // than one bit) in link collection 1.
    bool IsWidthValue(uint32_t flags) const {
        const GlobalState& global = globals_.Current();
        return (flags & kMainFlagVariable) != 0 && global.reportSize > 1 && open_.InnermostLink() == 1 &&
               local_.HasWidth(global.usagePage);
    }

    GlobalItems globals_;
    LocalState local_;
    OpenCollections open_;
    ReportSizes sizes_;
    ReportDescriptorSummary current_;  // the open top-level collection
    std::vector<ReportDescriptorSummary> found_;
};

}  // namespace

bool ReportItemReader::Next(ReportItem& item) {
    if (truncated_ || at_ == size_) return false;
    const size_t left = size_ - at_;
    const uint8_t prefix = bytes_[at_];
    item = ReportItem{};
    if (prefix == kLongItemPrefix) {
        // A long item: its data size and tag in the next two bytes.
        if (left < 3 || left - 3 < bytes_[at_ + 1]) {
            truncated_ = true;
            return false;
        }
        item.isLong = true;
        item.size = bytes_[at_ + 1];
        item.tag = bytes_[at_ + 2];
        at_ += 3 + item.size;
        return true;
    }
    item.size = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (left - 1 < item.size) {
        truncated_ = true;
        return false;
    }
    item.type = (prefix >> 2) & 3;
    item.tag = prefix >> 4;
    item.value = ReadLittleEndian(bytes_ + at_ + 1, item.size);
    at_ += 1 + item.size;
    return true;
}

bool DeclaresReportIds(const uint8_t* bytes, size_t size) {
    ReportItemReader reader(bytes, size);
    ReportItem item;
    while (reader.Next(item)) {
        if (!item.isLong && item.type == kGlobal && item.tag == kReportId) return true;
    }
    return false;
}

DescriptorFault ParseReportDescriptor(const uint8_t* bytes, size_t size,
                                      std::vector<ReportDescriptorSummary>& collections) {
    SummaryBuilder builder;
    ReportItemReader reader(bytes, size);
    ReportItem item;
    while (reader.Next(item)) {
        if (item.isLong) continue;  // no long item is defined
        const DescriptorFault fault = builder.Take(item);
        if (fault != DescriptorFault::None) return fault;
    }
    if (reader.Truncated()) return DescriptorFault::Truncated;
    return builder.Finish(collections);
}

}  // namespace os
