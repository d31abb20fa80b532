// The security descriptor of the shared named objects, from its SDDL text.
#include "os/win32/object_security.h"

#include <sddl.h>

#include "os/last_error.h"

namespace os::win32 {
namespace {

// A protected DACL (nothing inherited from the namespace):
//   SY, BA  SYSTEM and Administrators: all rights;
//   WD      Everyone: generic read, write and execute (for an event: query,
//           set/reset and wait; for a mapping: map for reading and writing;
//           for a mutex: wait and release) without WRITE_DAC or WRITE_OWNER;
//   OW      the object's owner gets the same as everyone instead of the
//           owner's implicit right to rewrite the DACL, so that a standard
//           user who happens to create an object first cannot lock others out.
constexpr const char* kSharedObjectSddl =
    "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGWGX;;;WD)(A;;GRGWGX;;;OW)";

class SharedObjectSecurity {
public:
    SharedObjectSecurity() {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kSharedObjectSddl, SDDL_REVISION_1,
                                                                  &descriptor_, nullptr)) {
            error_ = static_cast<long>(GetLastError());
            descriptor_ = nullptr;
        }
        attributes_.nLength = sizeof(attributes_);
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = TRUE;
    }
    ~SharedObjectSecurity() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    SharedObjectSecurity(const SharedObjectSecurity&) = delete;
    SharedObjectSecurity& operator=(const SharedObjectSecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() {
        if (descriptor_ != nullptr) return &attributes_;
        SetLastPlatformError("ConvertStringSecurityDescriptorToSecurityDescriptorA", error_);
        return nullptr;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
    long error_ = 0;
};

}  // namespace

SECURITY_ATTRIBUTES* NamedObjectAttributes() {
    static SharedObjectSecurity security;
    return security.Attributes();
}

}  // namespace os::win32
