// Location paths to a USB device's location.
#include "os/win32/location_path.h"

#include <cstring>

namespace os::win32 {
namespace {

// "USB(" digits ")": a USB device at a port of its hub. "USBROOT(0)" (the
// root hub) and "USBMI(n)" (an interface) are other elements.
bool IsUsbDeviceElement(std::string_view element) {
    if (element.size() < 6 || element.substr(0, 4) != "USB(" || element.back() != ')') return false;
    for (const char c : element.substr(4, element.size() - 5))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string_view UsbDevicePart(std::string_view path) {
    size_t end = std::string_view::npos;  // just past the last USB device element
    size_t start = 0;
    while (start <= path.size()) {
        size_t next = path.find('#', start);
        if (next == std::string_view::npos) next = path.size();
        if (IsUsbDeviceElement(path.substr(start, next - start))) end = next;
        start = next + 1;
    }
    return end == std::string_view::npos ? path : path.substr(0, end);
}

bool LocationFromPaths(const char* bytes, size_t size, std::string& location) {
    location.clear();
    if (bytes == nullptr) return false;
    const void* zero = std::memchr(bytes, 0, size);
    if (zero == nullptr) return false;
    const std::string_view first(bytes, static_cast<size_t>(static_cast<const char*>(zero) - bytes));
    if (first.empty() || first.size() > kMaxLocationBytes) return false;
    for (const char c : first)
        if (c < 0x21 || c > 0x7E) return false;
    location.assign(UsbDevicePart(first));
    return true;
}

}  // namespace os::win32
