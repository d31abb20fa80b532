// Named blocks are file mappings on the paging file.
#include "os/named_mapping.h"

#include <string>

#include "os/last_error.h"
#include "os/object_name.h"
#include "os/win32/object_security.h"
#include "os/win32/windows_headers.h"

namespace os {

// Creates or opens a named block of memory backed by the paging file, then maps it into the
// process as a readable and writable view. The handle from either function goes to MapView, and
// the resulting pointer to UnmapView. Closing the handle is a separate step from unmapping.
NativeHandle CreateNamedMapping(std::string_view name, size_t size, bool& createdNew) {
    createdNew = false;
    if (!IsValidObjectName(name) || size == 0) {
        SetLastPlatformError("CreateFileMappingA", ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SECURITY_ATTRIBUTES* attributes = win32::NamedObjectAttributes();
    if (attributes == nullptr) return nullptr;
    const std::string text(name);
    // Widened first, because shifting a 32-bit size_t by 32 would be undefined. A size of
    // 0x100001000 is passed as high part 1 and low part 0x1000.
    const auto size64 = static_cast<unsigned long long>(size);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE,
                                        static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64),
                                        text.c_str());
    const DWORD error = GetLastError();
    if (mapping == nullptr) {
        SetLastPlatformError("CreateFileMappingA", static_cast<long>(error));
        return nullptr;
    }
    // When the name already exists, the handle refers to the existing block, which keeps its own
    // size whatever was asked for.
    createdNew = error != ERROR_ALREADY_EXISTS;
    return mapping;
}

NativeHandle OpenNamedMapping(std::string_view name, size_t, bool& missing) {
    missing = false;
    if (!IsValidObjectName(name)) {
        SetLastPlatformError("OpenFileMappingA", ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string text(name);
    // Inheritable, like the handles that CreateNamedMapping gives.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, TRUE, text.c_str());
    if (mapping == nullptr) {
        const DWORD error = GetLastError();
        // Separates a block nobody has created yet from other failures, such as denied access.
        // Both return null and record the error.
        missing = error == ERROR_FILE_NOT_FOUND;
        SetLastPlatformError("OpenFileMappingA", static_cast<long>(error));
    }
    return mapping;
}

void* MapView(NativeHandle mapping, size_t size) {
    if (mapping == nullptr || size == 0) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) SetLastPlatformError("MapViewOfFile", static_cast<long>(GetLastError()));
    return view;
}

bool UnmapView(void* view, size_t) { return view != nullptr && UnmapViewOfFile(view); }

}  // namespace os
