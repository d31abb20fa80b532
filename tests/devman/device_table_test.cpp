// The device table: finding records by path and report lengths, the first
// touch-capable record, removing records with their strings and places, and
// the places of records that have none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recording_device.h"

namespace {

// Exercises the device table through RecordingDevice, whose Add appends a record, its two strings
// and optionally its place by hand, so no scan runs. Records hold offsets into one shared name
// pool, while places sit in a separate vector matched to records by index. Removing a record
// therefore has to close the gap in all three stores and lower the offsets of the records behind
// it. The lookup tests then cover exact matching by path and report lengths, the choice of the
// first touch record, and the null results for bad pointers and offsets.
TEST(RemoveDevice, MiddleRecordShiftsTheStringsBehindIt) {
    RecordingDevice device;
    device.Add("\\\\?\\hid#a", "first");
    device.Add("\\\\?\\hid#bb", "second one");
    device.Add("\\\\?\\hid#ccc", "third");
    // Taken before the removal, because the record at index 2 moves to index 1. Its path starts at
    // 38 and its description at 50.
    const int32_t oldPath = device.Record(2).pathOffset;
    const int32_t oldDescription = device.Record(2).descriptionOffset;
    const uint32_t oldPool = device.deviceTable.namePool.count;
    // The 2 counts the terminators of both strings: 10 + 10 + 2 = 22 bytes. The offsets 38 and 50
    // thus become 16 and 28, and the pool shrinks from 56 to 34.
    const int32_t span = static_cast<int32_t>(std::strlen("\\\\?\\hid#bb") + std::strlen("second one") + 2);

    device.RemoveDevice(1);
    ASSERT_EQ(device.Count(), 2u);
    EXPECT_STREQ(device.DevicePath(&device.Record(0)), "\\\\?\\hid#a");
    EXPECT_STREQ(device.DeviceDescription(&device.Record(0)), "first");
    EXPECT_EQ(device.Record(1).pathOffset, oldPath - span);
    EXPECT_EQ(device.Record(1).descriptionOffset, oldDescription - span);
    EXPECT_STREQ(device.DevicePath(&device.Record(1)), "\\\\?\\hid#ccc");
    EXPECT_STREQ(device.DeviceDescription(&device.Record(1)), "third");
    EXPECT_EQ(device.deviceTable.namePool.count, oldPool - static_cast<uint32_t>(span));
}

// Places carry no link to their record except the index, so a removal that left them alone would
// give record 1 the location "1-2" of the device just removed.
TEST(RemoveDevice, PlacesMoveWithTheirRecords) {
    RecordingDevice device;
    const DeviceRecordPlace places[] = {{"1-1", "A"}, {"1-2", ""}, {"1-3", "C"}};
    for (int i = 0; i < 3; ++i) device.Add("path" + std::to_string(i), "", 65, 65, 1, 0, &places[i]);
    device.RemoveDevice(1);
    ASSERT_EQ(device.Count(), 2u);
    EXPECT_STREQ(device.DeviceLocation(&device.Record(0)), "1-1");
    EXPECT_STREQ(device.DeviceSerialNumber(&device.Record(0)), "A");
    EXPECT_STREQ(device.DeviceLocation(&device.Record(1)), "1-3");
    EXPECT_STREQ(device.DeviceSerialNumber(&device.Record(1)), "C");
    device.RemoveDevice(0);
    EXPECT_STREQ(device.DeviceLocation(&device.Record(0)), "1-3");
    // The vector must shrink along with the records; a leftover entry would be picked up by a
    // record appended later.
    EXPECT_EQ(device.deviceTable.places.size(), 1u);
}

// An empty text in a place and a missing place both read as null, so callers need only one test
// for "unknown".
TEST(DeviceLocation, RecordWithoutPlaceOrOutsideTheTableGivesNone) {
    RecordingDevice device;
    const DeviceRecordPlace unknown{"", ""};
    const DeviceRecordPlace known{"2-4", ""};
    device.Add("with place", "", 65, 65, 1, 0, &known);
    device.Add("empty place", "", 65, 65, 1, 0, &unknown);
    // Added without a place, this record leaves the vector at two entries for three records, so
    // index 2 lies past its end.
    device.Add("no place", "");
    EXPECT_STREQ(device.DeviceLocation(&device.Record(0)), "2-4");
    EXPECT_EQ(device.DeviceSerialNumber(&device.Record(0)), nullptr) << "a device without serial number";
    EXPECT_EQ(device.DeviceLocation(&device.Record(1)), nullptr);
    EXPECT_EQ(device.DeviceLocation(&device.Record(2)), nullptr);
    EXPECT_EQ(device.DeviceSerialNumber(&device.Record(2)), nullptr);
    // The copy has the same contents but another address: the place is found from the record's
    // position in the table, not from its fields.
    _tvSDev copy = device.Record(0);
    EXPECT_EQ(device.DeviceLocation(&copy), nullptr) << "a record that is not the table's";
    EXPECT_EQ(device.DeviceLocation(nullptr), nullptr);
    // Four bytes past the start is still inside the table's memory, so a range check alone would
    // accept it; the address must also fall on the start of a record.
    const auto* inside = reinterpret_cast<const _tvSDev*>(reinterpret_cast<const char*>(&device.Record(0)) + 4);
    EXPECT_EQ(device.DeviceLocation(inside), nullptr) << "a pointer into the middle of a record";
    // Record 2 has no entry in the places, so removing it must not disturb the two that exist.
    // Removing record 0 then moves the empty place to index 0, where a stale "2-4" would show.
    device.RemoveDevice(2);
    device.RemoveDevice(0);
    EXPECT_EQ(device.DeviceLocation(&device.Record(0)), nullptr);
}

// With nothing behind the removed record, the pool simply ends where its path began: 16 bytes are
// cut to 10, the length of "first" and "one" with their terminators.
TEST(RemoveDevice, LastRecordCutsThePoolAtItsPath) {
    RecordingDevice device;
    device.Add("first", "one");
    device.Add("last", "");
    const auto cut = static_cast<uint32_t>(device.Record(1).pathOffset);
    device.RemoveDevice(1);
    EXPECT_EQ(device.Count(), 1u);
    EXPECT_EQ(device.deviceTable.namePool.count, cut);
    device.RemoveDevice(0);
    EXPECT_EQ(device.Count(), 0u);
    EXPECT_EQ(device.deviceTable.namePool.count, 0u);
}

TEST(RemoveDevice, IndexNotBelowTheCountDoesNothing) {
    RecordingDevice device;
    device.Add("only", "one");
    device.RemoveDevice(1);
    // The largest index catches a bounds check written as index + 1, which would wrap to 0 and
    // pass.
    device.RemoveDevice(UINT32_MAX);
    EXPECT_EQ(device.Count(), 1u);
    EXPECT_EQ(device.deviceTable.namePool.count, std::strlen("only") + std::strlen("one") + 2);
}

// Valid offsets run from 0 to the pool count minus 1. Both edges are tried: -1, and the count
// itself, here 5 + 12 = 17.
TEST(DevicePath, OffsetOutsideThePoolGivesNoString) {
    RecordingDevice device;
    _tvSDev& record = device.Add("path", "description");
    record.descriptionOffset = -1;
    EXPECT_EQ(device.DeviceDescription(&record), nullptr);
    record.pathOffset = static_cast<int32_t>(device.deviceTable.namePool.count);
    EXPECT_EQ(device.DevicePath(&record), nullptr);
    EXPECT_EQ(device.DevicePath(nullptr), nullptr);
}

// A length of -1 matches any value; 0 is a real length and must match exactly.
TEST(FindDevice, MatchesPathExactlyAndTheGivenLengths) {
    RecordingDevice device;
    EXPECT_EQ(device.FindDevice("\\\\?\\HID#dev", -1, -1), -1);  // empty table
    device.Add("\\\\?\\HID#dev", "", 65, 65);
    device.Add("\\\\?\\HID#dev", "", 14, 0);  // same path, other lengths: a record of its own
    device.Add("\\\\?\\HID#other", "", 65, 65);

    struct Case {
        const char* path;
        // FindDevice takes the output length first, whereas Add takes the input length first. The
        // second record, added with 14 and 0, is therefore sought with 0 and 14.
        int32_t output, input;
        int32_t expected;
    };
    const Case cases[] = {
        {"\\\\?\\HID#dev", -1, -1, 0},    // path alone: the first one
        {"\\\\?\\HID#dev", 0, 14, 1},     // lengths pick the second
        {"\\\\?\\HID#dev", -1, 14, 1},    // one length given
        {"\\\\?\\HID#dev", 65, 14, -1},   // both must match
        {"\\\\?\\hid#dev", -1, -1, -1},   // letter case matters
        {"\\\\?\\HID#de", -1, -1, -1},    // a prefix is not the path
        {"\\\\?\\HID#other", 65, 65, 2},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a pointer left from an earlier hit cannot satisfy the check
        // below.
        _tvSDev* record = nullptr;
        EXPECT_EQ(device.FindDevice(c.path, c.output, c.input, &record), c.expected) << c.path << " " << c.input;
        if (c.expected >= 0) {
            EXPECT_EQ(record, &device.Record(static_cast<uint32_t>(c.expected)));
        }
    }
}

// The accepted lengths fit 2 + 6n without a contact width (14, 20) and 2 + 10n with one (22, 32),
// each with n of at least 2. That is why 8 fails, and why 20 passes only without the width.
TEST(FindFirstTouchDevice, TakesTheFirstRecordWithATouchLength) {
    struct Case {
        const char* name;
        int32_t input;
        int32_t isHid;
        int32_t width;
        bool touch;
    };
    const Case cases[] = {
        {"14 bytes without width", 14, 1, 0, true},
        {"20 bytes without width", 20, 1, 0, true},
        {"12 bytes never", 12, 1, 0, false},
        {"8 bytes never, though 2 more than 6", 8, 1, 0, false},
        {"22 bytes with width", 22, 1, 1, true},
        {"20 bytes with width", 20, 1, 1, false},
        {"32 bytes with width", 32, 1, 1, true},
        {"not HID", 14, 0, 0, false},
        {"no input reports", 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        // A fresh table for each case keeps an earlier touch record from answering for a later
        // one; the empty table is checked on the way.
        RecordingDevice device;
        EXPECT_EQ(device.FindFirstTouchDevice(), nullptr);
        device.Add("path", "", c.input, 65, c.isHid, c.width);
        EXPECT_EQ(device.FindFirstTouchDevice() != nullptr, c.touch) << c.name;
    }
    RecordingDevice device;
    // This record is HID too, but 65 bytes is no touch length, so the search must pass over it and
    // stop at index 1 rather than at the later match.
    device.Add("command", "", 65, 65);
    device.Add("touch one", "", 14, 0);
    device.Add("touch two", "", 14, 0);
    EXPECT_EQ(device.FindFirstTouchDevice(), &device.Record(1));
}

}  // namespace
