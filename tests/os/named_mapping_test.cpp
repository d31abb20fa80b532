// Named shared memory: created zero-filled once, seen by a second process
// with createdNew false, refused when too small.
#include "os/named_mapping.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using ostest::RunChild;
using ostest::ScopedHandle;
using ostest::UniqueName;

constexpr size_t kSize = 4096;

TEST(NamedMapping, SecondProcessSeesContentsAndIsNotCreator) {
    const std::string name = UniqueName("block");
    bool createdNew = false;
    ScopedHandle mapping(os::CreateNamedMapping(name, kSize, createdNew));
    ASSERT_NE(mapping.get(), nullptr);
    EXPECT_TRUE(createdNew);
    auto* view = static_cast<unsigned char*>(os::MapView(mapping.get(), kSize));
    ASSERT_NE(view, nullptr);
    // Checks the zero fill before anything is written. It also proves that byte 4001, checked
    // again below, starts as 0.
    for (size_t i = 0; i < kSize; ++i) ASSERT_EQ(view[i], 0) << "byte " << i;

    view[4000] = 0x5A;
    // The child gets the offset 4000 and the expected value in decimal: 90 is the 0x5A just
    // written.
    EXPECT_EQ(RunChild({"mapping-check", name, std::to_string(kSize), "4000", "90"}), ostest::kChildOk);
    // This process never writes byte 4001, so 0x5B, one more than 0x5A, shows that the child's
    // write came back through the shared block.
    EXPECT_EQ(view[4001], 0x5B);
    EXPECT_TRUE(os::UnmapView(view, kSize));
}

TEST(NamedMapping, SecondOpenInProcessSharesBytes) {
    const std::string name = UniqueName("same-process");
    // Both flags start as the opposite of what is expected, so the test passes only if each call
    // really sets its flag.
    bool firstNew = false;
    bool secondNew = true;
    ScopedHandle first(os::CreateNamedMapping(name, kSize, firstNew));
    ScopedHandle second(os::CreateNamedMapping(name, kSize, secondNew));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_TRUE(firstNew);
    EXPECT_FALSE(secondNew);
    auto* a = static_cast<unsigned char*>(os::MapView(first.get(), kSize));
    // A second view through the second handle. The byte written through one must be readable
    // through the other without any flush or remap.
    auto* b = static_cast<unsigned char*>(os::MapView(second.get(), kSize));
    a[17] = 42;
    EXPECT_EQ(b[17], 42);
    os::UnmapView(a, kSize);
    os::UnmapView(b, kSize);
}

TEST(NamedMapping, BlockNobodyHoldsIsCreatedAfresh) {
    const std::string name = UniqueName("fresh");
    bool createdNew = false;
    {
        // The view is unmapped and the handle closed by the end of this block, so nothing in the
        // test holds the name any longer. The 1 in byte 0 marks the old contents.
        ScopedHandle mapping(os::CreateNamedMapping(name, kSize, createdNew));
        auto* view = static_cast<unsigned char*>(os::MapView(mapping.get(), kSize));
        view[0] = 1;
        os::UnmapView(view, kSize);
    }
    ScopedHandle again(os::CreateNamedMapping(name, kSize, createdNew));
    ASSERT_NE(again.get(), nullptr);
    EXPECT_TRUE(createdNew);
    auto* view = static_cast<unsigned char*>(os::MapView(again.get(), kSize));
    // A zero here means the old block was not picked up again: its first byte was 1.
    EXPECT_EQ(view[0], 0);
    os::UnmapView(view, kSize);
}

TEST(NamedMapping, ViewLargerThanBlockFails) {
    bool createdNew = false;
    ScopedHandle mapping(os::CreateNamedMapping(UniqueName("small"), 2048, createdNew));
    ASSERT_NE(mapping.get(), nullptr);
    // Asks for 1 MiB of a 2048-byte block, far more than rounding up to a 4096-byte page could
    // cover, so the mapping has to fail.
    EXPECT_EQ(os::MapView(mapping.get(), 1 << 20), nullptr);
}

TEST(NamedMapping, BadNameGivesNoHandle) {
    // Starts true, so the refused call must clear it: a caller never sees a null handle together
    // with createdNew.
    bool createdNew = true;
    EXPECT_EQ(os::CreateNamedMapping("", kSize, createdNew), nullptr);
    EXPECT_FALSE(createdNew);
}

TEST(OpenNamedMapping, NameNobodyHoldsIsMissingAndNotCreated) {
    const std::string name = UniqueName("absent");
    bool missing = false;
    EXPECT_EQ(os::OpenNamedMapping(name, kSize, missing), nullptr);
    EXPECT_TRUE(missing);
    bool createdNew = false;
    // Creating the name right after the failed open tells whether that open left something behind;
    // if it had, createdNew would be false.
    ScopedHandle created(os::CreateNamedMapping(name, kSize, createdNew));
    ASSERT_NE(created.get(), nullptr);
    EXPECT_TRUE(createdNew) << "the failed open left a block behind";
}

TEST(OpenNamedMapping, HeldBlockOpensAndSharesBytes) {
    const std::string name = UniqueName("held");
    bool createdNew = false;
    ScopedHandle holder(os::CreateNamedMapping(name, kSize, createdNew));
    auto* written = static_cast<unsigned char*>(os::MapView(holder.get(), kSize));
    ASSERT_NE(written, nullptr);
    written[1234] = 0x77;

    // Starts true to show that a successful open clears it.
    bool missing = true;
    ScopedHandle reader(os::OpenNamedMapping(name, kSize, missing));
    ASSERT_NE(reader.get(), nullptr);
    EXPECT_FALSE(missing);
    auto* read = static_cast<unsigned char*>(os::MapView(reader.get(), kSize));
    ASSERT_NE(read, nullptr);
    // The reader sees a byte written before it opened the block, so opening neither clears the
    // contents nor gives a copy.
    EXPECT_EQ(read[1234], 0x77);
    os::UnmapView(read, kSize);
    os::UnmapView(written, kSize);
}

TEST(OpenNamedMapping, BlockClosedByEveryHolderIsMissing) {
    const std::string name = UniqueName("closed");
    {
        bool createdNew = false;
        ScopedHandle holder(os::CreateNamedMapping(name, kSize, createdNew));
        // The only handle closes at the end of this block, and with it the name must go.
        ASSERT_NE(holder.get(), nullptr);
    }
    bool missing = false;
    EXPECT_EQ(os::OpenNamedMapping(name, kSize, missing), nullptr);
    EXPECT_TRUE(missing);
}

TEST(OpenNamedMapping, BadNameIsRefusedNotMissing) {
    // A null handle has two meanings, told apart by this flag: true when nobody holds the name,
    // false when the open failed for another reason, here a name that is not accepted.
    bool missing = true;
    EXPECT_EQ(os::OpenNamedMapping("Global\\a/b", kSize, missing), nullptr);
    EXPECT_FALSE(missing);
}

}  // namespace
