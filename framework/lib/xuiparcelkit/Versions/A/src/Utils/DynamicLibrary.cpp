/*
 * Holds at most one platform library handle. load fails while a handle is held, findSymbol returns
 * null while nothing is loaded, and free closes the handle and clears it so load can be called
 * again.
 */
#include "DynamicLibrary.h"

#include "HmiPlatform.h"

namespace kvz {

bool DynamicLibrary::load(const char* path)
{
    if (m_pHandle != nullptr || path == nullptr) {
        return false;
    }
    m_pHandle = hmi_library_open_now(path);
    return m_pHandle != nullptr;
}

void* DynamicLibrary::findSymbol(const char* name) const
{
    return m_pHandle != nullptr ? hmi_library_symbol(m_pHandle, name) : nullptr;
}

void DynamicLibrary::free()
{
    if (m_pHandle != nullptr) {
        hmi_library_close(m_pHandle);
        m_pHandle = nullptr;
    }
}

} // namespace kvz
