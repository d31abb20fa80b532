// Named shared memory blocks. The block's bytes start at offset 0 of the
// segment, so any process that maps the same name reads the same layout.
#include "os/named_mapping.h"

#include <sys/mman.h>

#include <cerrno>
#include <memory>

#include "os/last_error.h"
#include "os/posix/object.h"
#include "os/posix/shared_segment.h"

namespace os::posix {
namespace {

// Shares memory between processes by name. CreateNamedMapping and OpenNamedMapping wrap a segment
// in a MappingObject and return its handle, through which MapView reaches the segment's
// descriptor. A view, once mapped, no longer depends on that handle, and UnmapView takes only the
// address and size, so the caller must keep the size it mapped.
class MappingObject final : public Object {
public:
    explicit MappingObject(std::unique_ptr<SharedSegment> segment)
        : Object(ObjectKind::Mapping), segment_(std::move(segment)) {}

    const SharedSegment& Segment() const { return *segment_; }

private:
    std::unique_ptr<SharedSegment> segment_;
};

}  // namespace
}  // namespace os::posix

namespace os {

NativeHandle CreateNamedMapping(std::string_view name, size_t size, bool& createdNew) {
    createdNew = false;
    const std::string posixName = posix::PosixObjectName(name);
    if (posixName.empty()) {
        SetLastPlatformError("CreateNamedMapping", EINVAL);
        return nullptr;
    }
    auto segment = std::make_unique<posix::SharedSegment>();
    if (!segment->Open(posixName, size, nullptr)) return nullptr;
    // Read before the next line moves the segment away and leaves this pointer null.
    createdNew = segment->CreatedNew();
    return posix::Register(new posix::MappingObject(std::move(segment)));
}

NativeHandle OpenNamedMapping(std::string_view name, size_t size, bool& missing) {
    missing = false;
    const std::string posixName = posix::PosixObjectName(name);
    if (posixName.empty()) {
        SetLastPlatformError("OpenNamedMapping", EINVAL);
        return nullptr;
    }
    auto segment = std::make_unique<posix::SharedSegment>();
    if (!segment->OpenExisting(posixName, size, missing)) return nullptr;
    return posix::Register(new posix::MappingObject(std::move(segment)));
}

void* MapView(NativeHandle mapping, size_t size) {
    auto object = posix::AcquireAs<posix::MappingObject>(mapping, posix::ObjectKind::Mapping);
    // A view may be smaller than the segment but not larger, since touching a page wholly past the
    // segment's end would raise SIGBUS.
    if (!object || size == 0 || size > object->Segment().Size()) {
        SetLastPlatformError("mmap", EINVAL);
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED,
                      object->Segment().Descriptor(), 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is turned into the null that
    // callers test for.
    if (view == MAP_FAILED) {
        SetLastPlatformError("mmap", errno);
        return nullptr;
    }
    return view;
}

// Null is caught first because munmap can report success for a range where nothing is mapped.
bool UnmapView(void* view, size_t size) { return view != nullptr && munmap(view, size) == 0; }

}  // namespace os
