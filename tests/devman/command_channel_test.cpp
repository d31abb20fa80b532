// The named blocks and the channel protocol: a block opened twice is one
// block (only the first opener created it), the defaults of a fresh state
// block, acknowledging touches one bit, a signal with the wait clears the
// bit before it sets the event and waits at least 100 ms for nobody, and
// replies are written and read within their bounds whatever the block holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "devman/command_channel.h"
#include "devman/shared_device_state.h"
#include "os/event.h"
#include "os/named_mutex.h"
#include "os/thread.h"
#include "os/wait.h"
#include "unique_names.h"

namespace {

// The tests play both ends of the channel within one process. A named block maps a CommandChannel
// into memory and has an event beside it; a sender fills in the message and sets the event, and
// the receiver acknowledges by setting bit 0x01 of the flags and resetting the event. The fixture
// opens a fresh block for each test, while the reply tests work on plain structures, since
// WriteReply and ReadReply need neither mapping nor event. Events are polled with a zero timeout,
// so a check never blocks.
bool IsSignalled(os::NativeHandle event) { return os::WaitForAnyHandle(&event, 1, 0).IsSignalled(); }

class ChannelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(OpenNamedBlock(channel, name, kCommandChannelSize, true), 1);
    }
    void TearDown() override { os::CloseNativeHandle(mutex); }

    CommandChannel& Message() { return *channel.Channel(); }

    // A new fixture is built for each test, so each gets a name of its own and finds no block left
    // by another.
    const std::string name = devmantest::UniqueName("channel");
    os::NativeHandle mutex = os::CreateNamedMutex("");
    NamedBlock channel;
};

TEST_F(ChannelTest, SecondOpenSharesTheBlockAndItsEventWithoutCreatingThem) {
    EXPECT_EQ(channel.createdNew, 1);
    NamedBlock second;
    ASSERT_EQ(OpenNamedBlock(second, name, kCommandChannelSize, true), 1);
    EXPECT_EQ(second.createdNew, 0);

    // Written through one view and read through the other, which only works when both map the same
    // memory.
    Message().value = 0x1234;
    EXPECT_EQ(second.Channel()->value, 0x1234);
    // Set through the second handle and seen through the first: both refer to one event.
    os::SetEventObject(second.event);
    EXPECT_TRUE(IsSignalled(channel.event));

    // Starts as true so that the false checked below must come from the call.
    bool createdNew = true;
    // The event's name is the block's name with "_Event" added; another program has to build it
    // the same way to find the event.
    const os::NativeHandle byName = os::CreateNamedEvent(name + "_Event", true, false, &createdNew);
    ASSERT_NE(byName, nullptr);
    EXPECT_FALSE(createdNew);
    os::CloseNativeHandle(byName);
}

TEST_F(ChannelTest, OpeningAnOpenRecordKeepsIt) {
    void* view = channel.view;
    // The result 1 says that the record is open, not that the new name was opened: the view stays
    // the old one. To move a record to another block, close it first.
    EXPECT_EQ(OpenNamedBlock(channel, devmantest::UniqueName("other"), kCommandChannelSize, true), 1);
    EXPECT_EQ(channel.view, view);
}

TEST(NamedBlockTest, FailedOpenLeavesTheRecordEmpty) {
    NamedBlock block;
    // After a failed open each field must look as in a closed record, so that no half-opened
    // handle is left behind.
    EXPECT_EQ(OpenNamedBlock(block, "Global\\bad/name", kStateBlockSize, false), 0);
    EXPECT_EQ(block.mapping, nullptr);
    EXPECT_EQ(block.view, nullptr);
    EXPECT_EQ(block.event, nullptr);
    EXPECT_EQ(block.createdNew, 0);
}

TEST(NamedBlockTest, StateBlockHasNoEventAndCloseEmptiesTheRecord) {
    NamedBlock block;
    ASSERT_EQ(OpenNamedBlock(block, devmantest::UniqueName("state"), kStateBlockSize, false), 1);
    // The last argument decides whether a block gets an event; the state block is opened without
    // one.
    EXPECT_EQ(block.event, nullptr);
    CloseNamedBlock(block);
    EXPECT_EQ(block.view, nullptr);
    EXPECT_EQ(block.mapping, nullptr);
    EXPECT_EQ(block.createdNew, 0);
}

TEST(SharedDeviceStateTest, DefaultsOfAFreshBlock) {
    SharedDeviceState state;
    // Filled with a non-zero pattern first, so that a field WriteDefaultState forgets would show
    // as 0xCD bytes instead of passing as zero.
    std::memset(&state, 0xCD, sizeof state);
    WriteDefaultState(state);
    const float floats[7] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    const int32_t ints[7] = {1, 0, 0, 0, 1, 0, 1};
    // Compares bit patterns, so a -0.0 in place of 0.0 would fail even though the two are equal as
    // numbers.
    EXPECT_EQ(std::memcmp(state.matrixFloat, floats, sizeof floats), 0);
    EXPECT_EQ(std::memcmp(state.matrixInt, ints, sizeof ints), 0);
    EXPECT_EQ(state.auxFlags, 1u);
    EXPECT_EQ(state.sizeX, 1024);
    EXPECT_EQ(state.sizeY, 768);
    EXPECT_EQ(state.settings, 0u);
    EXPECT_EQ(state.currentProductId, 0);
    EXPECT_EQ(state.deviceFlags, 0u);
    EXPECT_STREQ(state.manufacturer, "");
    EXPECT_STREQ(state.product, "");
    EXPECT_STREQ(state.version, "");
    // Every reserved byte is zero too.
    for (uint8_t byte : state.reserved1) ASSERT_EQ(byte, 0);
    for (uint8_t byte : state.reserved2) ASSERT_EQ(byte, 0);
    for (uint8_t byte : state.reserved3) ASSERT_EQ(byte, 0);
}

TEST_F(ChannelTest, AcknowledgeSetsOneBitAndResetsTheEvent) {
    // Each field gets a value that differs from zero, so the checks below notice if acknowledging
    // overwrites any of them.
    Message().code = 7;
    Message().reserved = 0x5A;
    Message().paramA = -3;
    Message().paramB = 9;
    Message().value = 65;
    std::strcpy(Message().text, "path");
    os::SetEventObject(channel.event);

    Acknowledge(mutex, channel);

    // The event has to be reset, or a receiver's next wait would return at once for the request it
    // has already handled.
    EXPECT_FALSE(IsSignalled(channel.event));
    EXPECT_EQ(Message().flags, 0x01);
    EXPECT_TRUE(IsAcknowledged(Message()));
    EXPECT_EQ(Message().code, 7);
    EXPECT_EQ(Message().reserved, 0x5A);
    EXPECT_EQ(Message().paramA, -3);
    EXPECT_EQ(Message().paramB, 9);
    EXPECT_EQ(Message().value, 65);
    EXPECT_STREQ(Message().text, "path");
}

TEST_F(ChannelTest, PostRequestWritesCodeAndArgumentsAndSignals) {
    // Stands for the acknowledgement of an earlier request.
    Message().flags = 0x01;
    ASSERT_TRUE(PostRequest(mutex, channel, 4, 0, 1));
    EXPECT_EQ(Message().code, 4);
    EXPECT_EQ(Message().paramA, 0);
    EXPECT_EQ(Message().paramB, 1);
    EXPECT_EQ(Message().flags, 0x01);  // no wait for the acknowledgement, so it is left alone
    EXPECT_TRUE(IsSignalled(channel.event));
}

// A record that was never opened has no view to write to, so the request is refused with false.
TEST(PostRequestTest, ClosedChannelPostsNothing) {
    NamedBlock closed;
    const os::NativeHandle mutex = os::CreateNamedMutex("");
    EXPECT_FALSE(PostRequest(mutex, closed, 7, 0, 0));
    os::CloseNativeHandle(mutex);
}

TEST_F(ChannelTest, SignalWithoutWaitOnlySetsTheEvent) {
    Message().flags = 0x01;
    Signal(channel, false);
    EXPECT_TRUE(IsSignalled(channel.event));
    EXPECT_EQ(Message().flags, 0x01);
}

TEST_F(ChannelTest, SignalWithNobodyListeningWaitsAtLeastItsLimit) {
    Message().flags = 0x01;
    const uint32_t start = os::TickCountMs();
    Signal(channel, true);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x60 it
    // is 0x70, which is 112 ms.
    EXPECT_GE(os::TickCountMs() - start, 100u);
    // The old bit was cleared and nobody set it again, which is how a sender tells that no one
    // answered. The event stays set, so a receiver that comes late still finds the request.
    EXPECT_FALSE(IsAcknowledged(Message()));
    EXPECT_TRUE(IsSignalled(channel.event));
}

TEST_F(ChannelTest, SignalClearsTheBitBeforeTheReceiverSeesTheEvent) {
    Message().flags = 0x01;
    // Atomic because the receiver's thread writes it and the test's thread reads it.
    std::atomic<bool> sawClear{false};
    std::thread receiver([&] {
        const os::NativeHandle event = channel.event;
        // The limit of 5 s lets the thread end, and the join below return, even if the event is
        // never set.
        if (!os::WaitForAnyHandle(&event, 1, 5000).IsSignalled()) return;
        // Must be read before Acknowledge, which sets the bit again. If the sender set the event
        // first and cleared the bit afterwards, a quick receiver could see the old bit, or have
        // its own acknowledgement wiped out.
        sawClear = !IsAcknowledged(Message());
        Acknowledge(mutex, channel);
    });
    Signal(channel, true);
    // Signal may stop waiting before the receiver has run, so the results are read only after the
    // thread has ended.
    receiver.join();
    EXPECT_TRUE(sawClear);
    EXPECT_TRUE(IsAcknowledged(Message()));
    EXPECT_FALSE(IsSignalled(channel.event));
}

TEST(ReplyTest, WriteReplyKeepsThePathWithinTheText) {
    CommandChannel channel{};
    channel.flags = 0x01;
    // One less than the text field, which leaves its last byte for the closing zero.
    const std::string longest(kChannelTextSize - 1, 'p');
    ASSERT_TRUE(WriteReply(channel, 7, longest, 0x1234));
    EXPECT_EQ(channel.code, 7);
    EXPECT_EQ(channel.flags, 0x01);
    EXPECT_EQ(channel.value, 0x1234);
    EXPECT_EQ(channel.text[kChannelTextSize - 1], '\0');
    EXPECT_EQ(std::string(channel.text), longest);

    CommandChannel untouched{};
    // One character more leaves no room for the zero. The path is not shortened; the reply is
    // refused before code, value or text change.
    EXPECT_FALSE(WriteReply(untouched, 7, std::string(kChannelTextSize, 'p'), 65));
    EXPECT_EQ(untouched.code, 0);
    EXPECT_EQ(untouched.value, 0);
    EXPECT_EQ(untouched.text[0], '\0');
}

struct ReadCase {
    const char* name;
    size_t textLength;  // bytes before the zero; kChannelTextSize = no zero at all
    size_t bufferSize;
    bool fits;
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of the
// raw bytes of the structure.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadReplyTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadReplyTest, PathIsTakenOnlyWhenItEndsAndFits) {
    const ReadCase& c = GetParam();
    CommandChannel channel{};
    channel.code = 7;
    channel.value = 65;
    // The structure starts zeroed, so a zero follows the path unless the length fills the whole
    // field.
    std::memset(channel.text, 'x', c.textLength);
    // The bytes behind the block stand for whatever follows the mapping.
    std::string buffer(c.bufferSize + 8, '#');
    const ReplyRead reply = ReadReply(channel, buffer.data(), c.bufferSize);
    EXPECT_EQ(reply.code, 7);
    EXPECT_EQ(reply.value, 65);
    EXPECT_EQ(reply.pathFits, c.fits);
    if (c.fits) {
        EXPECT_EQ(std::strlen(buffer.c_str()), c.textLength);
    } else {
        // A path that does not fit gives an empty string, never a shortened path, while code and
        // value are still delivered.
        EXPECT_EQ(buffer[0], '\0');
    }
    EXPECT_EQ(buffer.substr(c.bufferSize), std::string(8, '#'));
}

// The zero counts towards the buffer: 511 characters need 512 bytes and fit, 512 characters need
// 513 and do not. The last case has no zero within the field, so reading must stop at the field's
// end although the buffer has room.
INSTANTIATE_TEST_SUITE_P(Cases, ReadReplyTest,
                         testing::Values(ReadCase{"Short", 10, 512, true}, ReadCase{"Empty", 0, 512, true},
                                         ReadCase{"ExactlyFitsBuffer", 511, 512, true},
                                         ReadCase{"OneTooLongForBuffer", 512, 512, false},
                                         ReadCase{"LongestInChannel", kChannelTextSize - 1, 4096, true},
                                         ReadCase{"NoZeroInChannel", kChannelTextSize, 4096, false}),
                         [](const testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

}  // namespace
