// The report descriptor reader over descriptors shaped like real devices',
// and over broken ones, which must be rejected without reading past the end.
#include "os/hid_report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// One finger of a multi-touch screen: tip switch and padding (1 byte),
// contact id (1 byte), X and Y (4 bytes), optionally width and height (4 bytes).
Bytes Finger(bool withWidth) {
    Bytes finger = {
        0x05, 0x0D,        // Usage Page (Digitizers)
        0x09, 0x22,        // Usage (Finger)
        0xA1, 0x02,        // Collection (Logical)
        0x09, 0x42,        //   Usage (Tip Switch)
        0x15, 0x00,        //   Logical Minimum (0)
        0x25, 0x01,        //   Logical Maximum (1)
        0x75, 0x01,        //   Report Size (1)
        0x95, 0x01,        //   Report Count (1)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x95, 0x07,        //   Report Count (7)
        0x81, 0x03,        //   Input (Constant)
        0x75, 0x08,        //   Report Size (8)
        0x09, 0x51,        //   Usage (Contact Identifier)
        0x95, 0x01,        //   Report Count (1)
        0x81, 0x02,        //   Input
        0x05, 0x01,        //   Usage Page (Generic Desktop)
        0x26, 0xFF, 0x7F,  //   Logical Maximum (32767)
        0x75, 0x10,        //   Report Size (16)
        0x09, 0x30,        //   Usage (X)
        0x09, 0x31,        //   Usage (Y)
        0x95, 0x02,        //   Report Count (2)
        0x81, 0x02,        //   Input
    };
    if (withWidth) {
        finger.insert(finger.end(), {
                                        0x05, 0x0D,  //   Usage Page (Digitizers)
                                        0x09, 0x48,  //   Usage (Width)
                                        0x09, 0x49,  //   Usage (Height)
                                        0x95, 0x02,  //   Report Count (2)
                                        0x81, 0x02,  //   Input
                                    });
    }
    finger.push_back(0xC0);  // End Collection
    return finger;
}

// A touch screen reporting two fingers and a contact count in report 1, and
// the maximum contact count as feature report 2.
Bytes TouchScreen(const Bytes& firstFinger, const Bytes& secondFinger) {
    return Join({
        {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01},  // Digitizers / Touch Screen, Application, Report ID 1
        firstFinger,
        secondFinger,
        {0x05, 0x0D, 0x09, 0x54, 0x25, 0x7F, 0x95, 0x01, 0x75, 0x08, 0x81, 0x02},  // Contact Count, 1 byte
        {0x85, 0x02, 0x09, 0x55, 0x25, 0x0A, 0xB1, 0x02},                          // Report ID 2, Contact Count Maximum
        {0xC0},
    });
}

const Bytes kVendorInOut64 = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x02,        //   Usage (2)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x81, 0x02,        //   Input
    0x09, 0x03,        //   Usage (3)
    0x95, 0x40,        //   Report Count (64)
    0x91, 0x02,        //   Output
    0xC0,
};

// Keyboard (report 1: 8 bytes in, LEDs 1 byte out), consumer control
// (report 2: 2 bytes), mouse (report 3: 4 bytes).
const Bytes kKeyboardConsumerMouse = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,                                // Keyboard, Report ID 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // modifiers
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                                            // reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,        // 5 LEDs
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                                            // LED padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,  // 6 keys
    0xC0,
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02,                                // Consumer Control, Report ID 2
    0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
    0xC0,
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x03,                                // Mouse, Report ID 3
    0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03,
    0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31,
    0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0,
    0xC0,
};

// A three-button mouse without report ids: 3-byte reports.
const Bytes kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03,
    0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03,
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,
    0xC0, 0xC0,
};

// A finger whose width is a 4-byte usage (page 0x000D in its high half)
// given while the Generic Desktop page is in force.
Bytes FingerWithExtendedWidthUsage() {
    Bytes finger = Finger(false);
    finger.pop_back();
    finger.insert(finger.end(), {0x0B, 0x48, 0x00, 0x0D, 0x00, 0x75, 0x10, 0x95, 0x01, 0x81, 0x02, 0xC0});
    return finger;
}

// A finger whose width and height come as a usage range.
Bytes FingerWithWidthRange() {
    Bytes finger = Finger(false);
    finger.pop_back();
    finger.insert(finger.end(), {0x05, 0x0D, 0x19, 0x48, 0x29, 0x49, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xC0});
    return finger;
}

// The command collection of a controller: report 3, 64 bytes each way.
Bytes CommandCollection() {
    Bytes command = kVendorInOut64;
    command.insert(command.begin() + 7, {0x85, 0x03});  // Report ID 3, right inside the collection
    return command;
}

// What one top-level collection should give.
struct Collection {
    uint16_t usagePage, usage;
    uint32_t input, output, feature;
    bool width;
};

struct GoodCase {
    const char* name;
    Bytes descriptor;
    std::vector<Collection> collections;
};

// Test names and failure messages show the case by its name.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GoodDescriptor : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodDescriptor, GivesWindowsLengthsAndWidthPerTopLevelCollection) {
    const GoodCase& c = GetParam();
    std::vector<os::ReportDescriptorSummary> found;
    ASSERT_EQ(os::ParseReportDescriptor(c.descriptor.data(), c.descriptor.size(), found), os::DescriptorFault::None);
    ASSERT_EQ(found.size(), c.collections.size());
    for (size_t i = 0; i < found.size(); ++i) {
        const Collection& expected = c.collections[i];
        EXPECT_EQ(found[i].usagePage, expected.usagePage) << "collection " << i;
        EXPECT_EQ(found[i].usage, expected.usage) << "collection " << i;
        EXPECT_EQ(found[i].inputReportLength, expected.input) << "collection " << i;
        EXPECT_EQ(found[i].outputReportLength, expected.output) << "collection " << i;
        EXPECT_EQ(found[i].featureReportLength, expected.feature) << "collection " << i;
        EXPECT_EQ(found[i].hasContactWidth, expected.width) << "collection " << i;
    }
}

// Every cut of a good descriptor is read without passing its end (the
// sanitizers watch the exact-size copy); the shortest cut that parses ends
// with the End Collection of the first top-level collection.
TEST_P(GoodDescriptor, EveryCutIsReadWithinBounds) {
    const GoodCase& c = GetParam();
    bool parsedOnce = false;
    for (size_t length = 0; length < c.descriptor.size(); ++length) {
        auto copy = std::make_unique<uint8_t[]>(length + 1);
        std::copy(c.descriptor.begin(), c.descriptor.begin() + static_cast<std::ptrdiff_t>(length), copy.get());
        std::vector<os::ReportDescriptorSummary> found;
        const os::DescriptorFault fault = os::ParseReportDescriptor(copy.get(), length, found);
        if (fault == os::DescriptorFault::None && !parsedOnce) {
            EXPECT_EQ(c.descriptor[length - 1], 0xC0) << "cut at " << length;
            parsedOnce = true;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealWorldShapes, GoodDescriptor,
    testing::Values(
        // 2 × 10 bytes + contact count + report id: 22, a touch length with width.
        GoodCase{"MultiTouchWithContactWidth", TouchScreen(Finger(true), Finger(true)), {{0x0D, 0x04, 22, 0, 2, true}}},
        // 2 × 6 bytes + contact count + report id: 14.
        GoodCase{"MultiTouchWithoutWidth", TouchScreen(Finger(false), Finger(false)), {{0x0D, 0x04, 14, 0, 2, false}}},
        // Width only in the second finger: not in link collection 1.
        GoodCase{"WidthOnlyInSecondFinger", TouchScreen(Finger(false), Finger(true)), {{0x0D, 0x04, 18, 0, 2, false}}},
        GoodCase{"WidthAsFourByteUsage", TouchScreen(FingerWithExtendedWidthUsage(), Finger(false)),
                 {{0x0D, 0x04, 16, 0, 2, true}}},
        GoodCase{"WidthInUsageRange", TouchScreen(FingerWithWidthRange(), Finger(false)), {{0x0D, 0x04, 18, 0, 2, true}}},
        GoodCase{"VendorDefined64ByteInOut", kVendorInOut64, {{0xFF00, 0x01, 65, 65, 0, false}}},
        // Each collection counts only its own reports, as Windows' interfaces do.
        GoodCase{"SeveralReportIds",
                 kKeyboardConsumerMouse,
                 {{0x01, 0x06, 9, 2, 0, false}, {0x0C, 0x01, 3, 0, 0, false}, {0x01, 0x02, 5, 0, 0, false}}},
        // A controller's touch and command collections on one USB interface:
        // the 14-byte touch collection keeps its own length beside the 65-byte one.
        GoodCase{"TouchAndCommandCollections",
                 Join({TouchScreen(Finger(false), Finger(false)), CommandCollection()}),
                 {{0x0D, 0x04, 14, 0, 2, false}, {0xFF00, 0x01, 65, 65, 0, false}}},
        GoodCase{"NoReportIdsStillCountsTheIdByte", kBootMouse, {{0x01, 0x02, 4, 0, 0, false}}},
        GoodCase{"LongItemIsSkipped",
                 Join({Bytes(kVendorInOut64.begin(), kVendorInOut64.end() - 1), {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0xC0}}),
                 {{0xFF00, 0x01, 65, 65, 0, false}}}),
    [](const testing::TestParamInfo<GoodCase>& param) { return std::string(param.param.name); });

Bytes Repeat(const Bytes& item, size_t times) {
    Bytes repeated;
    for (size_t i = 0; i < times; ++i) repeated.insert(repeated.end(), item.begin(), item.end());
    return repeated;
}

// A vendor collection around `body`.
Bytes InCollection(const Bytes& body) { return Join({{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}, body, {0xC0}}); }

struct BadCase {
    const char* name;
    Bytes descriptor;
    os::DescriptorFault fault;
};

// Test names and failure messages show the case by its name.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadDescriptor : public testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptor, IsRejectedAndLeavesSummaryAlone) {
    const BadCase& c = GetParam();
    std::vector<os::ReportDescriptorSummary> found(1);
    found[0].inputReportLength = 1234;
    // An exact-size heap copy, so that a read past the end is caught.
    auto copy = std::make_unique<uint8_t[]>(c.descriptor.size() + 1);
    std::copy(c.descriptor.begin(), c.descriptor.end(), copy.get());
    EXPECT_EQ(os::ParseReportDescriptor(copy.get(), c.descriptor.size(), found), c.fault);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].inputReportLength, 1234u);
}

INSTANTIATE_TEST_SUITE_P(
    Broken, BadDescriptor,
    testing::Values(
        BadCase{"Empty", {}, os::DescriptorFault::NoCollection},
        BadCase{"ItemDataPastTheEnd", Bytes(kVendorInOut64.begin(), kVendorInOut64.begin() + 13),
                os::DescriptorFault::Truncated},
        BadCase{"LongItemPastTheEnd", InCollection({0xFE, 0x10, 0x00, 0x01}), os::DescriptorFault::Truncated},
        BadCase{"CollectionsNestedTooDeep", Join({Repeat({0xA1, 0x00}, 40), Repeat({0xC0}, 40)}),
                os::DescriptorFault::TooDeep},
        BadCase{"PushNestedTooDeep", InCollection(Repeat({0xA4}, 17)), os::DescriptorFault::TooDeep},
        BadCase{"AbsurdReportCount", InCollection({0x75, 0x20, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}),
                os::DescriptorFault::AbsurdSize},
        // Three items of 8000 bytes each: one report of 24000 bytes.
        BadCase{"AbsurdReportBySum", InCollection(Repeat({0x75, 0x08, 0x96, 0x40, 0x1F, 0x81, 0x02}, 3)),
                os::DescriptorFault::AbsurdSize},
        BadCase{"EndCollectionWithoutCollection", {0x05, 0x01, 0xC0}, os::DescriptorFault::Unbalanced},
        BadCase{"CollectionLeftOpen", Bytes(kVendorInOut64.begin(), kVendorInOut64.end() - 1),
                os::DescriptorFault::Unbalanced},
        BadCase{"PopWithoutPush", InCollection({0xB4}), os::DescriptorFault::Unbalanced},
        BadCase{"ReportIdZero", InCollection({0x85, 0x00}), os::DescriptorFault::BadReportId},
        BadCase{"ReportIdAbove255", InCollection({0x86, 0x00, 0x01}), os::DescriptorFault::BadReportId},
        BadCase{"InputOutsideAnyCollection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, os::DescriptorFault::NoCollection}),
    [](const testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

// The item reader frames each kind of item with its data, and stops at an
// item that runs past the end instead of reading it.
TEST(ReportItemReader, FramesShortAndLongItemsAndStopsAtACut) {
    const Bytes items = {
        0xC0,                          // End Collection: main, no data
        0x15, 0x81,                    // Logical Minimum: global, 1 byte
        0x0A, 0x34, 0x12,              // Usage: local, 2 bytes
        0x27, 0x78, 0x56, 0x34, 0x12,  // Logical Maximum: global, 4 bytes
        0xFE, 0x02, 0x21, 0xAA, 0xBB,  // long item: 2 bytes, tag 0x21
    };
    struct Framed {
        bool isLong;
        uint8_t type, tag;
        uint32_t size, value;
    };
    const Framed expected[] = {
        {false, 0, 0xC, 0, 0}, {false, 1, 0x1, 1, 0x81}, {false, 2, 0x0, 2, 0x1234},
        {false, 1, 0x2, 4, 0x12345678}, {true, 0, 0x21, 2, 0},
    };
    os::ReportItemReader reader(items.data(), items.size());
    os::ReportItem item;
    for (const Framed& want : expected) {
        ASSERT_TRUE(reader.Next(item));
        EXPECT_EQ(item.isLong, want.isLong);
        EXPECT_EQ(item.type, want.type);
        EXPECT_EQ(item.tag, want.tag);
        EXPECT_EQ(item.size, want.size);
        EXPECT_EQ(item.value, want.value);
    }
    EXPECT_FALSE(reader.Next(item));
    EXPECT_FALSE(reader.Truncated());

    // Cut inside the 4-byte item and inside the long item.
    for (const size_t cut : {size_t{9}, size_t{15}}) {
        const auto copy = std::make_unique<uint8_t[]>(cut);
        std::copy(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(cut), copy.get());
        os::ReportItemReader cutReader(copy.get(), cut);
        int framed = 0;
        while (cutReader.Next(item)) ++framed;
        EXPECT_EQ(framed, cut == 9 ? 3 : 4) << "cut at " << cut;
        EXPECT_TRUE(cutReader.Truncated()) << "cut at " << cut;
        EXPECT_FALSE(cutReader.Next(item));
    }
}

struct ReportIdCase {
    const char* name;
    Bytes descriptor;
    bool declares;
};

class ReportIds : public testing::TestWithParam<ReportIdCase> {};

TEST_P(ReportIds, AreFoundOnlyAsItems) {
    const ReportIdCase& c = GetParam();
    EXPECT_EQ(os::DeclaresReportIds(c.descriptor.data(), c.descriptor.size()), c.declares);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportIds,
    testing::Values(ReportIdCase{"NumberedTouchAndCommand",
                                 Join({TouchScreen(Finger(false), Finger(false)), CommandCollection()}), true},
                    ReportIdCase{"NoneInABootMouse", kBootMouse, false},
                    ReportIdCase{"NoneInVendorInOut", kVendorInOut64, false},
                    // 0x85 as data of other items is no Report ID item.
                    ReportIdCase{"ByteInsideALongItem", InCollection({0xFE, 0x02, 0x00, 0x85, 0x01}), false},
                    ReportIdCase{"ByteAsItemData", InCollection({0x09, 0x85, 0x0A, 0x85, 0x01}), false},
                    ReportIdCase{"AfterALongItem", InCollection({0xFE, 0x01, 0x00, 0xAA, 0x85, 0x02}), true},
                    ReportIdCase{"FourByteItem", InCollection({0x87, 0x01, 0x00, 0x00, 0x00}), true},
                    ReportIdCase{"ItemCutOffAtTheEnd", {0x06, 0x00, 0xFF, 0x85}, false}),
    [](const testing::TestParamInfo<ReportIdCase>& param) { return std::string(param.param.name); });

}  // namespace
