// The server settings in the registry: a key under HKEY_LOCAL_MACHINE that
// only administrators and the system may open, holding Server and UserName
// (text), Port (a number) and Password, encrypted for this machine with DPAPI.
// Saving makes the key's access rule that one again, also for a key that was
// already there.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internet/ftp_settings.h"
#include "os/win32/windows_headers.h"

#include <dpapi.h>
#include <sddl.h>

namespace {

constexpr const char* kDefaultKey = "SOFTWARE\\Brimlo\\FtpServer";
constexpr const char* kKeyVariable = "BRIMLO_FTP_SETTINGS_KEY";
// Full control for the system and the administrators; nobody else, nothing
// inherited from the parent.
constexpr const char* kKeySecurity = "D:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";
constexpr DWORD kMaxValueSize = 4096;

// The environment variable replaces the default path, and an empty one counts as unset. It is
// looked up again at each call, so loading, saving and the error texts follow its current value.
std::string KeyPath() {
    const char* key = std::getenv(kKeyVariable);
    return key != nullptr && key[0] != '\0' ? key : kDefaultKey;
}

// For example, RegOpenKeyExA with code 5 gives "RegOpenKeyExA failed (5)".
std::string Failure(const char* call, LONG code) { return std::string(call) + " failed (" + std::to_string(code) + ")"; }

class ScopedKey {
public:
    ScopedKey() = default;
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ~ScopedKey() {
        if (key != nullptr) RegCloseKey(key);
    }
    // Public so that the registry calls can store the opened key straight into it; the destructor
    // then closes whatever was stored.
    HKEY key = nullptr;
};

// Frees memory that the system allocated with LocalAlloc.
class ScopedLocal {
public:
    // Takes over the memory, so the caller must not free it as well; a null pointer is accepted.
    explicit ScopedLocal(void* memory) : pointer(memory) {}
    ScopedLocal(const ScopedLocal&) = delete;
    ScopedLocal& operator=(const ScopedLocal&) = delete;
    ~ScopedLocal() {
        if (pointer != nullptr) LocalFree(pointer);
    }

private:
    void* pointer;
};

// Queries twice: first for type and size alone, so that a wrong type or an oversized value is
// refused before a buffer is allocated, then for the bytes. The value may change between the two:
// one that grew fails the second query, one that shrank is cut by the resize, and the type is
// compared again at the end.
bool ReadValue(HKEY key, const char* name, DWORD expectedType, std::vector<BYTE>& bytes, std::string& error) {
    DWORD type = 0;
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && (type != expectedType || size > kMaxValueSize)) status = ERROR_INVALID_DATA;
    if (status == ERROR_SUCCESS) {
        bytes.assign(size, 0);
        status = RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size);
        bytes.resize(size);
    }
    if (status != ERROR_SUCCESS || type != expectedType) {
        error = KeyPath() + "\\" + name + ": " + Failure("RegQueryValueExA", status);
        return false;
    }
    return true;
}

bool ReadText(HKEY key, const char* name, std::string& text, std::string& error) {
    std::vector<BYTE> bytes;
    if (!ReadValue(key, name, REG_SZ, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    // Registry text may be stored with its terminating zero, without one, or with bytes after it,
    // so the text is cut at the first zero if there is one. The four bytes 'f', 't', 'p', 0 become
    // the three characters "ftp".
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return true;
}

bool WriteValue(HKEY key, const char* name, DWORD type, const void* bytes, DWORD size, std::string& error) {
    const LONG status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(bytes), size);
    if (status == ERROR_SUCCESS) return true;
    error = KeyPath() + "\\" + name + ": " + Failure("RegSetValueExA", status);
    return false;
}

// The port value as read: a DWORD from 1 to 65535.
bool TakePort(const std::vector<BYTE>& port, uint16_t& value, std::string& error) {
    if (port.size() != sizeof(DWORD)) {
        error = FtpSettingsLocation() + "\\Port: not a number";
        return false;
    }
    DWORD portValue = 0;
    std::memcpy(&portValue, port.data(), sizeof portValue);
    if (portValue == 0 || portValue > 65535) {
        error = FtpSettingsLocation() + "\\Port: must lie in 1..65535";
        return false;
    }
    value = static_cast<uint16_t>(portValue);
    return true;
}

// The password unsealed by the system for this machine.
bool UnsealPassword(std::vector<BYTE>& sealed, std::string& password, std::string& error) {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = FtpSettingsLocation() + "\\Password: " + Failure("CryptUnprotectData", static_cast<LONG>(GetLastError()));
        return false;
    }
    ScopedLocal plain(out.pbData);
    password.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    return true;
}

}  // namespace

std::string FtpSettingsLocation() { return "HKEY_LOCAL_MACHINE\\" + KeyPath(); }

bool LoadFtpSettings(FtpSettings& settings, std::string& error) {
    ScopedKey key;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key.key);
    if (status != ERROR_SUCCESS) {
        error = status == ERROR_FILE_NOT_FOUND
                    ? "no FTP settings: " + FtpSettingsLocation() + " does not exist (write it with brimlo-cli ftp-config)"
                    : FtpSettingsLocation() + ": " + Failure("RegOpenKeyExA", status);
        return false;
    }
    FtpSettings read;
    std::vector<BYTE> port;
    std::vector<BYTE> sealed;
    if (!ReadText(key.key, "Server", read.server, error) || !ReadText(key.key, "UserName", read.userName, error) ||
        !ReadValue(key.key, "Port", REG_DWORD, port, error) || !ReadValue(key.key, "Password", REG_BINARY, sealed, error))
        return false;
    if (!TakePort(port, read.port, error) || !UnsealPassword(sealed, read.password, error)) return false;
    if (!CheckFtpSettings(read, error)) {
        error = FtpSettingsLocation() + ": " + error;
        return false;
    }
    settings = read;
    return true;
}

bool SaveFtpSettings(const FtpSettings& settings, std::string& error) {
    if (!CheckFtpSettings(settings, error)) return false;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kKeySecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
        error = Failure("ConvertStringSecurityDescriptorToSecurityDescriptorA", static_cast<LONG>(GetLastError()));
        return false;
    }
    // The descriptor serves both the creation of the key and RegSetKeySecurity below, so it has to
    // live until the end of the function.
    ScopedLocal descriptorHolder(descriptor);

    // Seal the password before the key is touched, so that a failure leaves
    // the earlier settings as they were.
    DATA_BLOB in{static_cast<DWORD>(settings.password.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(settings.password.data()))};
    DATA_BLOB sealed{};
    // CRYPTPROTECT_LOCAL_MACHINE ties the seal to the machine instead of the user, so that a
    // service running as the system can load what an administrator saved. Who gets at the sealed
    // bytes is then decided by the key's access rule.
    if (!CryptProtectData(&in, L"Brimlo FTP", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &sealed)) {
        error = Failure("CryptProtectData", static_cast<LONG>(GetLastError()));
        return false;
    }
    ScopedLocal sealedHolder(sealed.pbData);

    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    ScopedKey key;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, &attributes, &key.key, nullptr);
    // RegCreateKeyExA applies the attributes only to a key it creates and opens an existing one
    // with its old rule, so the rule is set again here, before any value is written.
    if (status == ERROR_SUCCESS) status = RegSetKeySecurity(key.key, DACL_SECURITY_INFORMATION, descriptor);
    if (status != ERROR_SUCCESS) {
        error = FtpSettingsLocation() + ": " + Failure("RegCreateKeyExA", status);
        return false;
    }
    // Widened from 16 bits because LoadFtpSettings accepts only a four-byte value.
    const DWORD port = settings.port;
    // The size of a REG_SZ value includes the terminating zero, hence the + 1. The chain stops at
    // the first write that fails, and `error` names that value.
    return WriteValue(key.key, "Server", REG_SZ, settings.server.c_str(), static_cast<DWORD>(settings.server.size() + 1),
                      error) &&
           WriteValue(key.key, "UserName", REG_SZ, settings.userName.c_str(),
                      static_cast<DWORD>(settings.userName.size() + 1), error) &&
           WriteValue(key.key, "Port", REG_DWORD, &port, sizeof port, error) &&
           WriteValue(key.key, "Password", REG_BINARY, sealed.pbData, sealed.cbData, error);
}
