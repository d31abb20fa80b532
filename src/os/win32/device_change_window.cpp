// The message-only window that turns device-interface notifications into a
// watch's event.
#include "os/win32/device_change_window.h"

#include <dbt.h>

#include "os/event.h"
#include "os/last_error.h"

namespace os::win32 {
namespace {

constexpr const char* kWindowClass = "BrimloDeviceChangeWindow";

// The device-interface class of HID devices (GUID_DEVINTERFACE_HID, what
// HidD_GetHidGuid gives), so that hid.dll need not be loaded for it.
constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The class is registered once per process; a failed registration is tried
// again by the next window.
bool RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return true;
    SetLastPlatformError("RegisterClassExA", static_cast<long>(GetLastError()));
    return false;
}

}  // namespace

DeviceChangeWindow::DeviceChangeWindow(NativeHandle event) : event_(event) {
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr || ready_ == nullptr) return;
    thread_ = CreateThread(nullptr, 0, &DeviceChangeWindow::Run, this, 0, nullptr);
    if (thread_ == nullptr) SetLastPlatformError("CreateThread", static_cast<long>(GetLastError()));
}

DeviceChangeWindow::~DeviceChangeWindow() {
    if (thread_ != nullptr) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (ready_ != nullptr) CloseHandle(ready_);
    if (stop_ != nullptr) CloseHandle(stop_);
}

HWND DeviceChangeWindow::AwaitWindow() {
    if (thread_ == nullptr) return nullptr;
    WaitForSingleObject(ready_, INFINITE);
    return window_;
}

bool DeviceChangeWindow::TellsOfInterface(WPARAM change) {
    return change == DBT_DEVICEARRIVAL || change == DBT_DEVICEREMOVECOMPLETE;
}

HWND DeviceChangeWindow::MakeWindow() {
    if (!RegisterWindowClass(&DeviceChangeWindow::Procedure)) return nullptr;
    HWND window = CreateWindowExA(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) {
        SetLastPlatformError("CreateWindowExA", static_cast<long>(GetLastError()));
        return nullptr;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
}

DWORD WINAPI DeviceChangeWindow::Run(void* self) {
    auto& owner = *static_cast<DeviceChangeWindow*>(self);
    HWND window = owner.MakeWindow();
    HDEVNOTIFY notification = nullptr;
    if (window != nullptr) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kHidInterfaceClass;
        notification = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (notification == nullptr) {
            SetLastPlatformError("RegisterDeviceNotificationA", static_cast<long>(GetLastError()));
            DestroyWindow(window);
            window = nullptr;
        }
    }
    owner.window_ = window;
    SetEvent(owner.ready_);
    // The notifications are sent to the window, so they are delivered while
    // this thread waits for messages; the stop ends the wait.
    while (window != nullptr) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &owner.stop_, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    if (notification != nullptr) UnregisterDeviceNotification(notification);
    if (window != nullptr) DestroyWindow(window);
    return 0;
}

LRESULT CALLBACK DeviceChangeWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        const auto* owner = reinterpret_cast<const DeviceChangeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (owner != nullptr && TellsOfInterface(wParam)) SetEventObject(owner->event_);
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace os::win32
