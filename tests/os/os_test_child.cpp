// The second process of the platform layer's cross-process tests. It takes
// one command and its arguments and answers through its exit code (the
// ChildExit values of test_support.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support.h"
#include "os/event.h"
#include "os/named_mapping.h"
#include "os/named_mutex.h"
#include "os/thread.h"
#include "os/wait.h"

using namespace ostest;

namespace {

uint32_t Number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 0)); }

// event-set NAME: sets the existing named event.
int EventSet(const char* name) {
    bool createdNew = false;
    ScopedHandle event(os::CreateNamedEvent(name, true, false, &createdNew));
    if (event.get() == nullptr) return kChildFailed;
    if (createdNew) return kChildCreatedNew;
    return os::SetEventObject(event.get()) ? kChildOk : kChildFailed;
}

// event-wait NAME TIMEOUT: waits for the existing named event.
int EventWait(const char* name, uint32_t timeoutMs) {
    bool createdNew = false;
    ScopedHandle event(os::CreateNamedEvent(name, true, false, &createdNew));
    if (event.get() == nullptr) return kChildFailed;
    if (createdNew) return kChildCreatedNew;
    const os::NativeHandle handle = event.get();
    const os::WaitResult waited = os::WaitForAnyHandle(&handle, 1, timeoutMs);
    if (waited.IsSignalled()) return kChildOk;
    return waited.IsTimedOut() ? kChildTimedOut : kChildFailed;
}

// mutex-try NAME TIMEOUT: takes the named mutex and releases it again.
int MutexTry(const char* name, uint32_t timeoutMs) {
    ScopedHandle mutex(os::CreateNamedMutex(name));
    if (mutex.get() == nullptr) return kChildFailed;
    switch (os::LockMutex(mutex.get(), timeoutMs)) {
        case os::LockResult::Acquired: os::UnlockMutex(mutex.get()); return kChildOk;
        case os::LockResult::Abandoned: os::UnlockMutex(mutex.get()); return kChildAbandoned;
        case os::LockResult::TimedOut: return kChildTimedOut;
        case os::LockResult::Failed: break;
    }
    return kChildFailed;
}

// hold mutex|event|mapping NAME READY: opens (or creates) the named object of
// that kind, a mutex taken, a mapping of 4096 bytes; then sets the named
// event READY and sleeps until it is killed.
int Hold(const std::string& kind, const char* name, const char* readyName) {
    os::NativeHandle object = nullptr;
    if (kind == "mutex") {
        object = os::CreateNamedMutex(name);
        if (object == nullptr || os::LockMutex(object, os::kWaitInfinite) != os::LockResult::Acquired) {
            return kChildFailed;
        }
    } else if (kind == "event") {
        object = os::CreateNamedEvent(name, true, false);
    } else if (kind == "mapping") {
        bool createdNew = false;
        object = os::CreateNamedMapping(name, 4096, createdNew);
    }
    os::NativeHandle ready = os::CreateNamedEvent(readyName, true, false);
    if (object == nullptr || ready == nullptr) return kChildFailed;
    os::SetEventObject(ready);
    for (;;) os::SleepMs(1000);
}

// mapping-check NAME SIZE OFFSET VALUE: opens the existing block, checks the
// byte at OFFSET and writes VALUE + 1 behind it.
int MappingCheck(const char* name, size_t size, size_t offset, uint32_t value) {
    bool createdNew = false;
    ScopedHandle mapping(os::CreateNamedMapping(name, size, createdNew));
    if (mapping.get() == nullptr) return kChildFailed;
    if (createdNew) return kChildCreatedNew;
    auto* view = static_cast<unsigned char*>(os::MapView(mapping.get(), size));
    if (view == nullptr) return kChildFailed;
    const bool matches = view[offset] == static_cast<unsigned char>(value);
    view[offset + 1] = static_cast<unsigned char>(value + 1);
    os::UnmapView(view, size);
    return matches ? kChildOk : kChildWrongContents;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return kChildFailed;
    const std::string command = argv[1];
    if (command == "event-set" && argc == 3) return EventSet(argv[2]);
    if (command == "event-wait" && argc == 4) return EventWait(argv[2], Number(argv[3]));
    if (command == "mutex-try" && argc == 4) return MutexTry(argv[2], Number(argv[3]));
    if (command == "hold" && argc == 5) return Hold(argv[2], argv[3], argv[4]);
    if (command == "mapping-check" && argc == 6) {
        return MappingCheck(argv[2], Number(argv[3]), Number(argv[4]), Number(argv[5]));
    }
    std::fprintf(stderr, "os_test_child: unknown command\n");
    return kChildFailed;
}
