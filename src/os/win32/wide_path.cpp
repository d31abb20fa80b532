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

namespace {

// The short name of an existing file or folder in the ANSI code page.
std::string ShortAnsiPath(const std::wstring& wide) {
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) return {};
    std::wstring shortName(length, L'\0');
    const DWORD got = GetShortPathNameW(wide.c_str(), shortName.data(), length);
    if (got == 0 || got >= length) return {};
    shortName.resize(got);
    return AnsiPath(shortName);
}

}  // namespace

std::string NarrowPath(const std::string& path) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return {};
    if (std::string narrow = AnsiPath(wide); !narrow.empty()) return narrow;
    if (std::string whole = ShortAnsiPath(wide); !whole.empty()) return whole;
    // A file not made yet: its folder's short name and its own name.
    const size_t separator = wide.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    const std::string folder = ShortAnsiPath(wide.substr(0, separator));
    const std::string name = AnsiPath(wide.substr(separator + 1));
    if (folder.empty() || name.empty()) return {};
    return folder + "\\" + name;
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
