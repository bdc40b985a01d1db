#ifndef CSYSET_PAGE_WRITER_H
#define CSYSET_PAGE_WRITER_H
// The writing side of the settings page, as the platform process that owns it
// does it: creates the access object and the page (exclusively, owner only),
// and changes the page under the access object's write lock, raising the
// change counter and time with every change. Each change first keeps the page
// as it was in the access object's backup: a writer killed half-way leaves
// readers the page before the change, and the next writer puts it back.
// Objects that are there already are taken over only when they belong to this
// user or root and nobody else may write them. Uses the page client's objects,
// lock protocol and layout.
#include <string>

class CSysetPageWriter {
public:
    CSysetPageWriter(const char* pageName, const char* lockName);
    ~CSysetPageWriter();
    CSysetPageWriter(const CSysetPageWriter&) = delete;
    CSysetPageWriter& operator=(const CSysetPageWriter&) = delete;

    // Objects this writer creates: readable by the group 'group' as well
    // (mode 0640) when it is >= 0, else by their owner only (0600, the default).
    void setReaderGroup(int group) { m_nGroup = group; }

    // Creates the access object and the page when absent (or takes them over)
    // and writes 'image' (SYSETPAGE_SIZE bytes) as one change.
    bool create(const unsigned char* image);
    // Opens an existing page and its access object (made when absent) for writing.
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
    // nothing of them is left. Without 'bForce' it waits for the write lock
    // (a change under way is completed first) and refuses objects that are not
    // this user's or root's alone, or that are not what their names say;
    // 'bForce' removes whatever the names hold (objects a dead or foreign
    // process left). 'error' gets the reason of a failure.
    static bool remove(const char* pageName, const char* lockName, const char* createLockName, bool bForce = false,
                       std::string* error = nullptr);

    const std::string& error() const { return m_strError; }

private:
    bool attachLock();
    bool openPage(bool bCreate);
    // Takes the access object's write lock; false (error set) when it cannot.
    bool lockForWriting();
    // Takes the write lock and keeps the page in the backup; false (error set)
    // when the lock cannot be taken.
    bool beginChange();
    // Ends a change begun with beginChange: raises the counter and time when
    // 'bChanged', marks the page whole and gives the lock back.
    void endChange(bool bChanged);
    bool fail(const std::string& text);
    void close();

    std::string m_strPage;
    std::string m_strLock;
    int m_nGroup = -1;
    unsigned char* m_pPage = nullptr;
    void* m_pAccObj = nullptr;
    std::string m_strError;
};

#endif
