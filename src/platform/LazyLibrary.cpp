#include "platform/LazyLibrary.h"

#include <dlfcn.h>

namespace varnelle::platform {

namespace {
std::string loaderError(const char* fallback)
{
    const char* said = dlerror();
    return said ? said : fallback;
}
} // namespace

LazyLibrary::LazyLibrary(const char* soname)
{
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_failure = loaderError(soname);
}

void* LazyLibrary::symbol(const char* name)
{
    if (!m_handle)
        return nullptr;
    dlerror(); // a symbol may be null by right; only a fresh error tells a miss
    void* found = dlsym(m_handle, name);
    if (!found)
        m_failure = loaderError(name);
    return found;
}

} // namespace varnelle::platform
