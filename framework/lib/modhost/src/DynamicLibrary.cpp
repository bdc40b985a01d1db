#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace PluginFramework {

DynamicLibrary::DynamicLibrary(const char* szPath) : m_strPath(szPath), m_pHandle(nullptr) {}

DynamicLibrary::~DynamicLibrary()
{
    if (m_pHandle != nullptr) {
        unload();
    }
}

bool DynamicLibrary::load()
{
    if (m_strPath.isEmpty() || m_pHandle != nullptr) {
        return false;
    }
    m_pHandle = dlopen(m_strPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (m_pHandle == nullptr) {
        const char* error = dlerror();
        m_strError = error != nullptr ? error : "";
        return false;
    }
    return true;
}

bool DynamicLibrary::unload()
{
    if (m_pHandle == nullptr) {
        return false;
    }
    const int rc = dlclose(m_pHandle);
    m_pHandle = nullptr;
    if (rc != 0) {
        const char* error = dlerror();
        m_strError = error != nullptr ? error : "";
        return false;
    }
    return true;
}

void* DynamicLibrary::getSymbol(const char* szName)
{
    if (m_pHandle == nullptr || szName == nullptr) {
        return nullptr;
    }
    return dlsym(m_pHandle, szName);
}

} // namespace PluginFramework
