#ifndef KVZ_DYNAMIC_LIBRARY_H
#define KVZ_DYNAMIC_LIBRARY_H
// DynamicLibrary: a shared library loaded with every symbol bound at once and
// its symbols kept local. The destructor unloads it.
namespace kvz {

class DynamicLibrary {
public:
    DynamicLibrary() : m_pHandle(nullptr) {}
    explicit DynamicLibrary(const char* path) : m_pHandle(nullptr) { load(path); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary() { free(); }

    // Refused when a library is loaded already.
    bool load(const char* path);
    // Null without a library or for an unknown name.
    void* findSymbol(const char* name) const;
    void free();
    bool isLoaded() const { return m_pHandle != nullptr; }

private:
    void* m_pHandle;
};

} // namespace kvz

#endif
