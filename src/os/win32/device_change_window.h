// The Windows side of device node watches (os/device_node_watch.h): a
// message-only window on a thread of its own, registered for the
// device-interface notifications of the HID class, that sets a watch's event
// whenever an HID interface arrives or leaves. A program without a window of
// its own (brimlo-cli) is woken this way as the dialog is by its
// WM_DEVICECHANGE.
#pragma once

#include "os/device_node_watch_native.h"
#include "os/handle.h"
#include "os/win32/windows_headers.h"

namespace os::win32 {

class DeviceChangeWindow final : public SystemNodeWatch {
public:
    // Starts the window's thread; it does not wait for the window, so that
    // a scanner that watches starts scanning at once.
    explicit DeviceChangeWindow(NativeHandle event);
    // Closes the window and ends its thread.
    ~DeviceChangeWindow() override;
    DeviceChangeWindow(const DeviceChangeWindow&) = delete;
    DeviceChangeWindow& operator=(const DeviceChangeWindow&) = delete;

    // Whether the thread could be started.
    bool Started() const { return thread_ != nullptr; }

    // Waits until the thread has made its window and registered it, and
    // returns the window; null when either failed.
    HWND AwaitWindow();

    // Whether a WM_DEVICECHANGE with `change` (its wParam) tells of an
    // interface that came or went.
    static bool TellsOfInterface(WPARAM change);

private:
    static DWORD WINAPI Run(void* self);
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND MakeWindow();

    NativeHandle event_;      // the watch's, set on each notice
    HANDLE stop_ = nullptr;   // set by the destructor
    HANDLE ready_ = nullptr;  // set once the window exists or could not be made
    HANDLE thread_ = nullptr;
    HWND window_ = nullptr;   // written by the thread before ready_
};

}  // namespace os::win32
