// The message-only window of a device node watch on Windows: registered for
// the HID class's device-interface notifications, it sets the watch's event
// for an interface that came or went and for nothing else.
#include "os/win32/device_change_window.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include "os/event.h"
#include "os/wait.h"

namespace {

struct EventObject {
    EventObject() : handle(os::CreateEventObject(false, false)) {}
    ~EventObject() { os::CloseNativeHandle(handle); }
    bool Set() { return os::WaitForAnyHandle(&handle, 1, 0).IsSignalled(); }
    os::NativeHandle handle;
};

TEST(DeviceChangeWindow, InterfaceNoticesSetTheEventAndOtherChangesDoNot) {
    EventObject event;
    ASSERT_NE(event.handle, nullptr);
    os::win32::DeviceChangeWindow watch(event.handle);
    HWND window = watch.AwaitWindow();
    ASSERT_NE(window, nullptr) << "the window could not be made or registered for notifications";

    // What the system sends with an interface's arrival or removal.
    DEV_BROADCAST_DEVICEINTERFACE_A broadcast{};
    broadcast.dbcc_size = sizeof broadcast;
    broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    const struct {
        WPARAM change;
        bool wakes;
    } cases[] = {
        {DBT_DEVICEARRIVAL, true},
        {DBT_DEVICEREMOVECOMPLETE, true},
        {DBT_DEVICEQUERYREMOVE, false},
        {DBT_DEVNODES_CHANGED, false},
    };
    for (const auto& c : cases) {
        // Sent, not posted: the window's thread has handled it on return.
        SendMessageA(window, WM_DEVICECHANGE, c.change, reinterpret_cast<LPARAM>(&broadcast));
        EXPECT_EQ(event.Set(), c.wakes) << "change 0x" << std::hex << c.change;
    }
}

TEST(DeviceChangeWindow, EndsWhetherOrNotItsWindowWasMadeYet) {
    EventObject event;
    // Destroyed before its thread may have run, then after its window exists:
    // a destructor that hung would time the test out.
    { os::win32::DeviceChangeWindow watch(event.handle); }
    {
        os::win32::DeviceChangeWindow watch(event.handle);
        EXPECT_NE(watch.AwaitWindow(), nullptr);
    }
    EXPECT_FALSE(event.Set());
}

}  // namespace
