// OCVect: power-of-two growth, shrinking, overlapping moves and failure.
#include "support/oc_vect.h"

#include <gtest/gtest.h>

#include <new>
#include <numeric>

namespace {

// Four bytes of id and four of tag leave no padding, and the 32-bit overflow case below depends on
// that size of 8.
struct Record {
    uint32_t id;
    char tag[4];
};

// Reserve changes only the capacity here, so the elements are written straight into the storage
// and count is set by hand afterwards. Element i holds 100 + i, so a value found later tells which
// index it came from.
void Fill(OCVect<uint32_t>& vector, uint32_t n) {
    vector.Reserve(n);
    std::iota(vector.data, vector.data + n, 100u);
    vector.count = n;
}

TEST(OCVectReserve, CapacityIsSmallestPowerOfTwoNotBelowRequest) {
    struct Case {
        uint32_t request;
        uint32_t capacity;
    };
    // A request of 0 still gets one slot, so the returned pointer is non-null in every case.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{5, 8}, Case{8, 8},
                          Case{9, 16}, Case{1000, 1024}}) {
        OCVect<Record> vector;
        ASSERT_NE(vector.Reserve(c.request), nullptr);
        EXPECT_EQ(vector.capacity, c.capacity) << "request " << c.request;
        EXPECT_EQ(vector.count, 0u);
    }
}

TEST(OCVectReserve, GrowingKeepsElements) {
    OCVect<uint32_t> vector;
    Fill(vector, 5);
    vector.Reserve(100);
    EXPECT_EQ(vector.capacity, 128u);
    ASSERT_EQ(vector.count, 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(vector.data[i], 100 + i);
}

TEST(OCVectReserve, SameCapacityKeepsStorage) {
    OCVect<uint32_t> vector;
    Fill(vector, 6);
    uint32_t* before = vector.data;
    // Both 6 and 5 round up to 8, so the storage stays where it is, and count remains 6 although
    // the request is lower.
    EXPECT_EQ(vector.Reserve(5), before);
    EXPECT_EQ(vector.capacity, 8u);
    EXPECT_EQ(vector.count, 6u);
}

TEST(OCVectReserve, ShrinkingCutsCountToNewCapacity) {
    OCVect<uint32_t> vector;
    Fill(vector, 8);
    // 3 rounds up to 4, so four elements survive, not three.
    vector.Reserve(3);
    EXPECT_EQ(vector.capacity, 4u);
    ASSERT_EQ(vector.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(vector.data[i], 100 + i);
}

TEST(OCVectReserve, RequestBeyondLargestCapacityEmptiesArray) {
    OCVect<char> vector;
    vector.Reserve(10);
    vector.count = 3;
    // One more than 2^31, the largest power of two that 32 bits hold. This failure gives up the
    // old storage and returns null, whereas the byte-count failure throws and keeps it.
    EXPECT_EQ(vector.Reserve(0x80000001u), nullptr);
    EXPECT_EQ(vector.data, nullptr);
    EXPECT_EQ(vector.capacity, 0u);
    EXPECT_EQ(vector.count, 0u);
}

TEST(OCVectReserve, ByteCountBeyond32BitsThrowsAndKeepsArray) {
    OCVect<Record> vector;  // 8-byte records: 2^29 of them are 4 GiB
    vector.Reserve(2);
    vector.data[0] = Record{7, "abc"};
    vector.count = 1;
    Record* before = vector.data;
    EXPECT_THROW(vector.Reserve(1u << 29), std::bad_alloc);
    EXPECT_EQ(vector.data, before);
    EXPECT_EQ(vector.capacity, 2u);
    EXPECT_EQ(vector.count, 1u);
    EXPECT_EQ(vector.data[0].id, 7u);
}

TEST(OCVectMoveElements, OverlappingRangesYieldSourceElements) {
    struct Case {
        const char* name;
        uint32_t from;
        uint32_t to;
    };
    // "up" copies 1..5 onto 3..7: a plain forward copy would overwrite element 3 with 101 before
    // reading it. "down" has the same trouble when copied backward.
    for (const Case& c : {Case{"down", 3, 1}, Case{"up", 1, 3}, Case{"in place", 2, 2}}) {
        OCVect<uint32_t> vector;
        Fill(vector, 10);
        vector.MoveElements(vector.data + c.to, vector.data + c.from, 5);
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(vector.data[c.to + i], 100 + c.from + i) << c.name;
    }
}

TEST(OCVect, AppendAndInsertAsTheUsersDo) {
    // The status log inserts each line in front of its terminating NUL.
    OCVect<char> text;
    auto insertBeforeNul = [&](const char* line, uint32_t length) {
        const uint32_t at = text.count == 0 ? 0 : text.count - 1;
        const uint32_t tail = text.count - at;
        // Growing may move the storage, so the pointers below are formed from text.data only after
        // this.
        if (text.count + length > text.capacity) text.Reserve(text.count + length);
        // The NUL moves first, because the line is then written over its old place.
        text.MoveElements(text.data + at + length, text.data + at, tail);
        text.MoveElements(text.data + at, line, length);
        text.count += length;
    };
    // On empty text the tail is 0, so this stores just the terminator. Counts then go 1, 7, 13 and
    // capacities 1, 8, 16.
    insertBeforeNul("\0", 1);
    insertBeforeNul(" one\r\n", 6);
    insertBeforeNul(" two\r\n", 6);
    ASSERT_EQ(text.count, 13u);
    EXPECT_STREQ(text.data, " one\r\n two\r\n");
    EXPECT_EQ(text.capacity, 16u);
}

TEST(OCVect, FreeStorageEmptiesEverything) {
    OCVect<uint32_t> vector;
    Fill(vector, 3);
    // The vector leaves scope with null data, so its destruction has to cope with that too.
    vector.FreeStorage();
    EXPECT_EQ(vector.data, nullptr);
    EXPECT_EQ(vector.capacity, 0u);
    EXPECT_EQ(vector.count, 0u);
}

}  // namespace
