// OCHand policies: what each releases, and when.
#include "support/oc_hand.h"

#include <gtest/gtest.h>

#include "os/device_file.h"
#include "os/event.h"
#include "os/wait.h"

namespace {

// An event handle is closed exactly when SetEventObject starts failing on it.
bool IsOpen(os::NativeHandle event) { return os::SetEventObject(event); }

TEST(OCHandCloseHandle, ReleaseClosesAndEmpties) {
    os::NativeHandle event = os::CreateEventObject(true, false);
    OCHand_CloseHandle holder(nullptr);
    holder.Reset(event);
    EXPECT_FALSE(holder.IsEmpty());
    holder.Release();
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_FALSE(IsOpen(event));
    holder.Release();  // empty: nothing more happens
}

TEST(OCHandCloseHandle, ResetWithHeldValueReleasesNothing) {
    os::NativeHandle event = os::CreateEventObject(true, false);
    OCHand_CloseHandle holder(nullptr);
    holder.Reset(event);
    holder.Reset(event);
    EXPECT_TRUE(IsOpen(event));
    EXPECT_EQ(holder.value, event);
}

TEST(OCHandCloseHandle, ResetWithNewValueClosesOld) {
    os::NativeHandle first = os::CreateEventObject(true, false);
    os::NativeHandle second = os::CreateEventObject(true, false);
    OCHand_CloseHandle holder(nullptr);
    holder.Reset(first);
    holder.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(second));
}

TEST(OCHandCloseHandle, DestructionClosesHeldValue) {
    os::NativeHandle event = os::CreateEventObject(true, false);
    { OCHand_CloseHandle holder(nullptr); holder.Reset(event); }
    EXPECT_FALSE(IsOpen(event));
}

TEST(OCHandCloseHandle, FailedDeviceOpenLeavesTheHolderEmpty) {
    // A failed open gives the same empty value as a failed creation, so a
    // holder of a device file tells "nothing open" by IsEmpty alone.
    OCHand_CloseHandle holder(nullptr);
    holder.Reset(os::OpenDeviceFile("/nonexistent/brimlo/device", os::DeviceAccess::Write));
    EXPECT_TRUE(holder.IsEmpty());
    holder.Release();
    EXPECT_EQ(holder.value, nullptr);
}

TEST(OCHandNullDelete, BorrowedHandleStaysOpenAndHeld) {
    os::NativeHandle event = os::CreateEventObject(true, false);
    {
        OCHand_NullDelete holder;
        holder.Reset(event);
        holder.Release();
        EXPECT_EQ(holder.value, event);
    }
    EXPECT_TRUE(IsOpen(event));
    os::CloseNativeHandle(event);
}

TEST(OCHandDeleteArray, ReleaseDeletesAndEmpties) {
    // AddressSanitizer reports a leak or a double delete if this is wrong.
    OCHand_DeleteArray holder;
    holder.Reset(new char[16]);
    holder.Reset(new char[32]);
    holder.Release();
    EXPECT_EQ(holder.value, nullptr);
    holder.Reset(new char[8]);
}

}  // namespace
