/*
 * Owns one handle to a shared library opened through the platform layer. load opens it once,
 * getSymbol looks names up while it is open, and unload or the destructor closes it; on a failing
 * open or close the platform's error text is kept.
 */
#include "DynamicLibrary.h"

#include "HmiPlatform.h"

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
    // An empty path or an already open handle fails without changing the last error.
    if (m_strPath.isEmpty() || m_pHandle != nullptr) {
        return false;
    }
    m_pHandle = hmi_library_open(m_strPath.c_str());
    if (m_pHandle == nullptr) {
        m_strError = hmi_library_error().c_str();
        return false;
    }
    return true;
}

bool DynamicLibrary::unload()
{
    if (m_pHandle == nullptr) {
        return false;
    }
    const bool closed = hmi_library_close(m_pHandle);
    // The handle is dropped even when closing fails, so a second unload returns false instead of
    // closing twice.
    m_pHandle = nullptr;
    if (!closed) {
        m_strError = hmi_library_error().c_str();
        return false;
    }
    return true;
}

void* DynamicLibrary::getSymbol(const char* szName)
{
    if (m_pHandle == nullptr || szName == nullptr) {
        return nullptr;
    }
    return hmi_library_symbol(m_pHandle, szName);
}

} // namespace PluginFramework
