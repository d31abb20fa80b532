// Threads, ticks, sleeps and process times of the kernel.
#include "os/thread.h"

#include <new>

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

// CreateThread passes a single pointer, so routine and argument travel together in this heap
// record.
struct StartRecord {
    ThreadRoutine routine;
    void* argument;
};

DWORD WINAPI RunThread(void* parameter) {
    const StartRecord record = *static_cast<StartRecord*>(parameter);
    // The new thread owns the record and frees it before the routine runs, so a routine that does
    // not return leaks nothing here.
    delete static_cast<StartRecord*>(parameter);
    return record.routine(record.argument);
}

}  // namespace

NativeHandle StartThread(ThreadRoutine routine, void* argument) {
    if (routine == nullptr) return nullptr;
    auto* record = new StartRecord{routine, argument};
    HANDLE thread = CreateThread(nullptr, 0, &RunThread, record, 0, nullptr);
    if (thread == nullptr) {
        // The error is read before the delete, which might change it. No thread started, so the
        // record is still ours to free.
        SetLastPlatformError("CreateThread", static_cast<long>(GetLastError()));
        delete record;
    }
    return thread;
}

// Wraps to 0 after about 49.7 days; compare ticks by unsigned subtraction.
uint32_t TickCountMs() { return GetTickCount(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

void YieldThread() { SwitchToThread(); }

uint64_t ProcessCpuTimeUs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    // FILETIME counts units of 100 ns.
    auto units = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Ten units make a microsecond: 15,000,000 units are 1,500,000 us.
    return (units(kernel) + units(user)) / 10u;
}

}  // namespace os
