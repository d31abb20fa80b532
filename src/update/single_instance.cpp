// The single-instance mutex.
#include "update/single_instance.h"

#include "os/named_mutex.h"

bool SingleInstance::Acquire(const std::string& name) {
    bool createdNew = false;
    mutex.Reset(os::CreateNamedMutex(name, &createdNew));
    if (!createdNew) mutex.Release();
    return !mutex.IsEmpty();
}
