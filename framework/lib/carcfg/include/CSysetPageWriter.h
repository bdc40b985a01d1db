#ifndef CSYSET_PAGE_WRITER_H
#define CSYSET_PAGE_WRITER_H
// The writing side of the settings page, as the platform process that owns it
// does it: creates the page and the access object (owner only), and changes
// the page under the access object's write lock, raising the change counter
// and time with every change. Uses the page client's objects, lock protocol
// and layout.
#include <string>

class CSysetPageWriter {
public:
    CSysetPageWriter(const char* pageName, const char* lockName);
    ~CSysetPageWriter();
    CSysetPageWriter(const CSysetPageWriter&) = delete;
    CSysetPageWriter& operator=(const CSysetPageWriter&) = delete;

    // Creates the page when absent (or opens it), attaches the access object
    // and writes 'image' (SYSETPAGE_SIZE bytes) as one change.
    bool create(const unsigned char* image);
    // Opens an existing page and its access object for writing.
    bool open();
    // Replaces the whole page as one change.
    bool write(const unsigned char* image);
    // Writes 'length' bytes to the item 'id' as one change: a whole item's
    // value (kind 0, its version stays), a field (kind 1; a one-byte field
    // takes the field's value, not shifted), a range of the adjustment block
    // (kind 2) or a key (kind 3, at most its size; the rest is zeroed). The
    // length must match the item on the page.
    bool setItem(unsigned int id, const unsigned char* data, unsigned int length);
    // A consistent copy of the page (SYSETPAGE_SIZE bytes), taken under the read lock.
    bool read(unsigned char* image);

    // Removes the page, the access object and the creation lock; true when
    // nothing of them is left.
    static bool remove(const char* pageName, const char* lockName, const char* createLockName);

    const std::string& error() const { return m_strError; }

private:
    bool attachLock();
    bool fail(const std::string& text);
    void close();

    std::string m_strPage;
    std::string m_strLock;
    unsigned char* m_pPage = nullptr;
    void* m_pAccObj = nullptr;
    std::string m_strError;
};

#endif
