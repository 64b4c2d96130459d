// Opens a set of libraries at the first call of any of their functions, and
// points that function's trampoline at it.
#include "first_use.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static void openLibraries(struct SdFirstUseSet* set)
{
    for (unsigned i = 0; i < set->libraryCount; ++i) {
        // Local: the program keeps its own names, and the libraries bind to
        // each other, never to the trampolines.
        set->handles[i] = dlopen(set->libraryNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!set->handles[i]) {
            const char* reason = dlerror();
            snprintf(set->errorText, sizeof set->errorText, "could not open %s: %s", set->libraryNames[i],
                     reason ? reason : "no reason given");
            set->error = set->errorText;
            return;
        }
    }
}

int sd_first_use_open(struct SdFirstUseSet* set, const char** error)
{
    if (!__atomic_load_n(&set->opened, __ATOMIC_ACQUIRE)) {
        pthread_mutex_lock(&set->lock);
        if (!set->opened) {
            openLibraries(set);
            __atomic_store_n(&set->opened, 1, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&set->lock);
    }
    if (error)
        *error = set->error;
    return set->error == NULL;
}

void* sd_first_use_resolve(struct SdFirstUseSet* set, unsigned index)
{
    const char* error = NULL;
    const struct SdFirstUseFunction* f = &set->functions[index];
    if (!sd_first_use_open(set, &error)) {
        fprintf(stderr, "%s (needed for %s): %s\n", set->what, f->name, error);
        abort();
    }
    void* address = dlsym(set->handles[f->library], f->name);
    if (!address) {
        fprintf(stderr, "%s has no function %s\n", set->libraryNames[f->library], f->name);
        abort();
    }
    // Two threads may fill one slot at once: both write the same address.
    __atomic_store_n(&set->slots[index], address, __ATOMIC_RELEASE);
    return address;
}

void sd_first_use_forget_functions(struct SdFirstUseSet* set)
{
    for (unsigned i = 0; i < set->functionCount; ++i)
        __atomic_store_n(&set->slots[i], NULL, __ATOMIC_RELEASE);
}
