// The system's words for a GetLastError() value, from FormatMessageW in the
// user's language, as UTF-8.
#include <iterator>
#include <string>

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

std::string Utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The WinINet codes (INTERNET_ERROR_BASE 12000 to INTERNET_ERROR_LAST) have
// their texts in wininet.dll, not in the system's table.
constexpr long kFirstInternetError = 12000;
constexpr long kLastInternetError = 12192;

// WinINet's own words for the codes an FTP session meets, for a system whose
// wininet.dll carries no texts (Wine).
const char* InternetErrorText(long code) {
    switch (code) {
        case 12002: return "The request has timed out";
        case 12003: return "An extended error was returned from the server";
        case 12007: return "The server name or address could not be resolved";
        case 12013: return "The request to connect and log on to an FTP server could not be completed because the "
                           "supplied user name is incorrect";
        case 12014: return "The request to connect and log on to an FTP server could not be completed because the "
                           "supplied password is incorrect";
        case 12015: return "The request to connect to and log on to an FTP server failed";
        case 12029: return "The attempt to connect to the server failed";
        case 12030: return "The connection with the server has been terminated";
        case 12031: return "The connection with the server has been reset";
        case 12111: return "The FTP operation was not completed because the session was aborted";
        default: return nullptr;
    }
}

}  // namespace

std::string SystemErrorText(long code) {
    wchar_t buffer[512] = {};
    const HMODULE internet = code >= kFirstInternetError && code <= kLastInternetError
                                 ? GetModuleHandleW(L"wininet.dll")
                                 : nullptr;
    const DWORD source = internet != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
    DWORD length = FormatMessageW(source | FORMAT_MESSAGE_IGNORE_INSERTS, internet, static_cast<DWORD>(code), 0,
                                  buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    // The system's texts end in a period and a line end.
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ' ||
                          buffer[length - 1] == L'.'))
        --length;
    const std::string text = Utf8(buffer, static_cast<int>(length));
    if (!text.empty()) return text;
    if (const char* words = InternetErrorText(code)) return words;
    return "error " + std::to_string(code);
}

// The backend's opens refuse a link at the name with ERROR_CANT_ACCESS_FILE.
bool IsRefusedLink(long code) { return code == ERROR_CANT_ACCESS_FILE; }

}  // namespace os
