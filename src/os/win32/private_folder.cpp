// The private folder on Windows: a new folder under the user's temporary
// folder whose access list is protected (nothing inherited from above) and
// grants the running user alone, its files inheriting that list.
#include <string>
#include <vector>

#include "os/last_error.h"
#include "os/private_folder_native.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

bool Failed(const char* call) {
    SetLastPlatformError(call, static_cast<long>(GetLastError()));
    return false;
}

// The running user's security identifier, copied out of its token.
bool CurrentUserSid(std::vector<unsigned char>& sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return Failed("OpenProcessToken");
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!got) return Failed("GetTokenInformation");
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.resize(GetLengthSid(user));
    return CopySid(static_cast<DWORD>(sid.size()), sid.data(), user) || Failed("CopySid");
}

// A security descriptor whose protected access list grants `sid` full
// control of the folder and, by inheritance, of its files.
struct OwnerOnlyDescriptor {
    std::vector<unsigned char> sid;
    std::vector<unsigned char> acl;
    SECURITY_DESCRIPTOR descriptor{};

    bool Build() {
        if (!CurrentUserSid(sid)) return false;
        acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size());
        auto* list = reinterpret_cast<PACL>(acl.data());
        if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION)) return Failed("InitializeAcl");
        if (!AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS,
                                   sid.data()))
            return Failed("AddAccessAllowedAceEx");
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
            return Failed("InitializeSecurityDescriptor");
        if (!SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE)) return Failed("SetSecurityDescriptorDacl");
        if (!SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return Failed("SetSecurityDescriptorControl");
        return true;
    }
};

}  // namespace

bool CreatePrivateFolder(std::string& folder) {
    folder.clear();
    wchar_t base[MAX_PATH + 1];
    const DWORD baseLength = GetTempPathW(MAX_PATH + 1, base);
    if (baseLength == 0 || baseLength > MAX_PATH) return Failed("GetTempPathW");
    OwnerOnlyDescriptor security;
    if (!security.Build()) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &security.descriptor, FALSE};

    // CreateDirectoryW fails on any name that exists, so a folder someone
    // made in advance is skipped, never used.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = std::wstring(base, baseLength) + L"brimlo-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
                                  L"-" + std::to_wstring(attempt);
        if (!CreateDirectoryW(name.c_str(), &attributes)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return Failed("CreateDirectoryW");
        }
        // The decoding library takes a narrow name: the folder's ANSI form,
        // else its short (8.3) form.
        folder = win32::NarrowPath(win32::Utf8Path(name));
        if (!folder.empty()) return true;
        RemoveDirectoryW(name.c_str());
        SetLastPlatformError("WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    SetLastPlatformError("CreateDirectoryW", ERROR_ALREADY_EXISTS);
    return false;
}

bool RemovePrivateFolder(const std::string& folder) {
    return RemoveDirectoryA(folder.c_str()) || Failed("RemoveDirectoryA");
}

char PrivateFolderSeparator() { return '\\'; }

}  // namespace os
