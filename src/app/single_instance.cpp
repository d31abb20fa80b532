// The single-instance mutex.
#include "app/single_instance.h"

#include "os/named_mutex.h"

bool SingleInstance::Acquire() {
    bool createdNew = false;
    mutex.Reset(os::CreateNamedMutex(kInstanceMutexName, &createdNew));
    if (!createdNew) mutex.Release();
    return !mutex.IsEmpty();
}
