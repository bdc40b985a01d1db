#ifndef COS_MEMORY_MAPPED_FILE_H
#define COS_MEMORY_MAPPED_FILE_H
// COSMemoryMappedFile: a whole file mapped read-only into memory.
//
// load() maps the file (a previous mapping is released first). An empty file
// loads successfully: isInitialized() is true, getSize() is 0 and getData()
// is null (there is nothing to map). The mapping is private: later changes to
// the file may or may not show. The destructor unmaps. Files of 4 GiB or more
// are refused.
class COSMemoryMappedFile {
public:
    COSMemoryMappedFile() = default;
    ~COSMemoryMappedFile();
    COSMemoryMappedFile(const COSMemoryMappedFile&) = delete;
    COSMemoryMappedFile& operator=(const COSMemoryMappedFile&) = delete;

    bool load(const char* path);
    void unmap();
    bool isInitialized() const { return m_bInitialized; }
    const void* getData() const { return m_pData; }
    unsigned int getSize() const { return m_nSize; }

private:
    void* m_pData = nullptr;
    unsigned int m_nSize = 0;
    bool m_bInitialized = false;
};

#endif
