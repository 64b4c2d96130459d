// Whether a shared library is in the process, without loading it.
#pragma once

#include <dlfcn.h>

inline bool libraryIsOpen(const char* name)
{
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}
