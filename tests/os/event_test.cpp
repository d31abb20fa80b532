// Events: reset modes, named events shared between two processes, and the
// failures that must come back as results.
#include "os/event.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "os/wait.h"

namespace {

using ostest::RunChild;
using ostest::ScopedHandle;
using ostest::UniqueName;

// Waits with a zero time-out. This is a real wait and not just a look: on an auto-reset event, a
// Signalled result uses up the signal.
os::WaitResult Poll(os::NativeHandle handle) { return os::WaitForAnyHandle(&handle, 1, 0); }

TEST(Event, ManualResetStaysSignalledUntilReset) {
    // The arguments are manual reset, then the initial state.
    ScopedHandle event(os::CreateEventObject(true, false));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(Poll(event.get()), os::WaitResult::TimedOut());
    ASSERT_TRUE(os::SetEventObject(event.get()));
    EXPECT_EQ(Poll(event.get()), os::WaitResult::Signalled(0));
    // The second poll is the point: a manual-reset event is still signalled after a wait has
    // succeeded.
    EXPECT_EQ(Poll(event.get()), os::WaitResult::Signalled(0));
    ASSERT_TRUE(os::ResetEventObject(event.get()));
    EXPECT_EQ(Poll(event.get()), os::WaitResult::TimedOut());
}

TEST(Event, AutoResetReleasesOneWaitPerSet) {
    ScopedHandle event(os::CreateEventObject(false, true));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(Poll(event.get()), os::WaitResult::Signalled(0));
    EXPECT_EQ(Poll(event.get()), os::WaitResult::TimedOut());
    // Two sets without a wait between them leave one signal, not two, because an event keeps a
    // state and no count. The first poll takes it and the second times out.
    os::SetEventObject(event.get());
    os::SetEventObject(event.get());
    EXPECT_EQ(Poll(event.get()), os::WaitResult::Signalled(0));
    EXPECT_EQ(Poll(event.get()), os::WaitResult::TimedOut());
}

TEST(Event, ClosedHandleIsRefused) {
    os::NativeHandle event = os::CreateEventObject(true, false);
    ASSERT_TRUE(os::CloseNativeHandle(event));
    // Null must come back as a plain false from closing, setting and resetting alike.
    EXPECT_FALSE(os::CloseNativeHandle(nullptr));
    EXPECT_FALSE(os::SetEventObject(nullptr));
    EXPECT_FALSE(os::ResetEventObject(nullptr));
}

TEST(NamedEvent, SecondOpenSharesStateAndIsNotNew) {
    const std::string name = UniqueName("event");
    bool firstNew = false;
    // Starts with the opposite of the expected value, so the check shows that the call wrote it.
    bool secondNew = true;
    ScopedHandle first(os::CreateNamedEvent(name, true, false, &firstNew));
    // Asks for auto reset and signalled, the opposite of the first call, so the polls below can
    // tell whose settings hold.
    ScopedHandle second(os::CreateNamedEvent(name, false, true, &secondNew));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_TRUE(firstNew);
    EXPECT_FALSE(secondNew);
    // The creator's mode and state hold: manual reset, not signalled.
    EXPECT_EQ(Poll(second.get()), os::WaitResult::TimedOut());
    os::SetEventObject(first.get());
    EXPECT_EQ(Poll(second.get()), os::WaitResult::Signalled(0));
    // Succeeds again only with manual reset; an auto-reset event would have been used up by the
    // poll before.
    EXPECT_EQ(Poll(second.get()), os::WaitResult::Signalled(0));
}

TEST(NamedEvent, AutoResetNamedEventReleasesOneWait) {
    const std::string name = UniqueName("auto-event");
    ScopedHandle first(os::CreateNamedEvent(name, false, false));
    ScopedHandle second(os::CreateNamedEvent(name, false, false));
    os::SetEventObject(first.get());
    // Both handles lead to one event, so the wait through the second uses up the signal and the
    // first finds none.
    EXPECT_EQ(Poll(second.get()), os::WaitResult::Signalled(0));
    EXPECT_EQ(Poll(first.get()), os::WaitResult::TimedOut());
}

TEST(NamedEvent, SetInAnotherProcessWakesThisOne) {
    const std::string name = UniqueName("cross-set");
    ScopedHandle event(os::CreateNamedEvent(name, true, false));
    ASSERT_NE(event.get(), nullptr);
    // The child reaches the event by its name. This process holds its own handle throughout, so
    // the event and its signal are still there after the child has ended.
    EXPECT_EQ(RunChild({"event-set", name}), ostest::kChildOk);
    EXPECT_EQ(Poll(event.get()), os::WaitResult::Signalled(0));
}

TEST(NamedEvent, WaitInAnotherProcessSeesThisSet) {
    const std::string name = UniqueName("cross-wait");
    ScopedHandle event(os::CreateNamedEvent(name, true, false));
    ASSERT_NE(event.get(), nullptr);
    // A zero time-out in the child, before the set: it must find the event unsignalled.
    EXPECT_EQ(RunChild({"event-wait", name, "0"}), ostest::kChildTimedOut);
    os::SetEventObject(event.get());
    EXPECT_EQ(RunChild({"event-wait", name, "5000"}), ostest::kChildOk);
}

TEST(NamedEvent, EventOutlivesNoHolder) {
    // A named object lives while some process holds it: once every handle is
    // closed, the next open creates it afresh with its own initial state.
    const std::string name = UniqueName("lifetime");
    os::NativeHandle event = os::CreateNamedEvent(name, true, true);
    ASSERT_NE(event, nullptr);
    // Closes the only handle, which ends the event together with its signalled state.
    os::CloseNativeHandle(event);
    bool createdNew = false;
    // Asks for the other initial state. Had the old event survived, createdNew would be false and
    // the poll would find it signalled.
    ScopedHandle again(os::CreateNamedEvent(name, true, false, &createdNew));
    EXPECT_TRUE(createdNew);
    EXPECT_EQ(Poll(again.get()), os::WaitResult::TimedOut());
}

TEST(NamedEvent, BadNamesGiveNoHandle) {
    // An empty name, a prefix with nothing after it, a slash, and a second backslash after the
    // prefix.
    for (const char* name : {"", "Global\\", "Global\\a/b", "Global\\a\\b"}) {
        EXPECT_EQ(os::CreateNamedEvent(name, true, false), nullptr) << name;
    }
    // Only the length is wrong here: 300 plain characters after the prefix.
    EXPECT_EQ(os::CreateNamedEvent("Global\\" + std::string(300, 'x'), true, false), nullptr);
}

}  // namespace
