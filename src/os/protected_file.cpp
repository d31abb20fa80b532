// The words for a protected file's read results, the same on both systems.
#include "os/protected_file.h"

#include "os/last_error.h"

namespace os {

std::string DescribeProtectedRead(ProtectedRead result) {
    switch (result) {
        case ProtectedRead::Done: return "read";
        case ProtectedRead::Missing: return "not found";
        case ProtectedRead::NotRegular: return "not a regular file";
        case ProtectedRead::NotAdministrator: return "not owned by root";
        case ProtectedRead::OthersMayWrite: return "writable by group or others (or in a folder that is)";
        case ProtectedRead::TooLarge: return "too large";
        case ProtectedRead::Failed: return DescribeLastPlatformError();
    }
    return "unreadable";
}

}  // namespace os
