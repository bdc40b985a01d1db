#ifndef PLUGINFRAMEWORK_DYNAMIC_LIBRARY_H
#define PLUGINFRAMEWORK_DYNAMIC_LIBRARY_H
// A shared library file that can be loaded (lazy symbol binding), searched
// for symbols and unloaded.
#include "THmiString.h"

namespace PluginFramework {

class DynamicLibrary {
public:
    explicit DynamicLibrary(const char* szPath);
    // Unloads the library if it is still loaded.
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // False for an empty path, a library that is loaded already, or a file
    // the loader refuses (getLastError tells why).
    bool load();
    // False when not loaded or the loader refuses.
    bool unload();
    bool isLoaded() const { return m_pHandle != nullptr; }
    // Address of an exported symbol, or null.
    void* getSymbol(const char* szName);
    const char* getPath() const { return m_strPath.c_str(); }
    const char* getLastError() const { return m_strError.c_str(); }

private:
    CHmiStringA m_strPath;
    CHmiStringA m_strError;
    void* m_pHandle;
};

} // namespace PluginFramework

#endif
