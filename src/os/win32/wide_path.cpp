// UTF-8 first, then the ANSI code page.
#include "os/win32/wide_path.h"

#include "os/win32/windows_headers.h"

namespace os::win32 {
namespace {

std::wstring Convert(UINT codePage, DWORD flags, const std::string& path) {
    const int length = MultiByteToWideChar(codePage, flags, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, flags, path.data(), static_cast<int>(path.size()), wide.data(), length) != length)
        return {};
    return wide;
}

}  // namespace

std::wstring WidePath(const std::string& path) {
    if (path.empty()) return {};
    std::wstring wide = Convert(CP_UTF8, MB_ERR_INVALID_CHARS, path);
    if (wide.empty()) wide = Convert(CP_ACP, 0, path);
    return wide;
}

std::string AnsiPath(const std::wstring& path) {
    if (path.empty()) return {};
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()),
                                           nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), narrow.data(),
                            length, nullptr, &lossy) != length ||
        lossy)
        return {};
    return narrow;
}

std::string Utf8Path(const std::wstring& path) {
    if (path.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), narrow.data(), length, nullptr,
                            nullptr) != length)
        return {};
    return narrow;
}

}  // namespace os::win32
