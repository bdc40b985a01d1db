// The writing side of the settings page.
#include "CSysetPageWriter.h"
#include "HmiBits.h"
#include "SysetObjects.h"
#include "SysetPageGet.h"
#include "SysetPageLog.h"
#include "SysetPagePosix.h"
#include "SysetPageTypes.h"
#include "SysetShAccObj.h"

#include "HmiPlatform.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Turns the opaque handle into the shared access object whose state, backup and change counter the
// helpers below work on.
SSysetShAccObj* accObj(void* object)
{
    return static_cast<SSysetShAccObj*>(object);
}

// Under the write lock: a change a dead writer left half-done is undone.
void restoreLocked(unsigned char* page, SSysetShAccObj* obj, const std::string& pageName)
{
    // A state other than WHOLE means the backup still holds the page from before an unfinished
    // change, so it is copied back. The caller must hold the write lock.
    if (__atomic_load_n(&obj->nState, __ATOMIC_ACQUIRE) != SYSET_ACCOBJ_WHOLE) {
        SYSETPAGE_WARNING("a writer died while changing the page '%s': the page is put back as it was before",
                          pageName.c_str());
        memcpy(page, obj->aBackup, SYSETPAGE_SIZE);
        __atomic_store_n(&obj->nState, SYSET_ACCOBJ_WHOLE, __ATOMIC_RELEASE);
    }
}

// The page as it was goes to the backup, marked, before anything on the page
// changes.
void keepBackupLocked(unsigned char* page, SSysetShAccObj* obj, const std::string& pageName)
{
    // The restore runs first so the backup is never taken from a half-written page. The state
    // becomes CHANGING only after the backup is complete: a writer dying during the copy leaves
    // WHOLE and an intact page. The fence keeps the page writes after that store.
    restoreLocked(page, obj, pageName);
    memcpy(obj->aBackup, page, SYSETPAGE_SIZE);
    __atomic_store_n(&obj->nState, SYSET_ACCOBJ_CHANGING, __ATOMIC_RELEASE);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// The counter and time move only for a real change. The state returns to WHOLE either way, so the
// backup is not applied again.
void finishLocked(SSysetShAccObj* obj, void* object, bool bChanged)
{
    if (bChanged) {
        ++obj->nChangeCounter;
        SysetShAccObj_setCurrentTime(object);
    }
    __atomic_store_n(&obj->nState, SYSET_ACCOBJ_WHOLE, __ATOMIC_RELEASE);
}

} // namespace

// A null name is kept as an empty string; attach and open then report their own errors for it.
CSysetPageWriter::CSysetPageWriter(const char* pageName, const char* lockName)
    : m_strPage(pageName != nullptr ? pageName : ""), m_strLock(lockName != nullptr ? lockName : "")
{
}

CSysetPageWriter::~CSysetPageWriter()
{
    close();
}

// Called by create and open before they attach, and by the destructor; the pointers are cleared so
// a later call finds nothing to unmap.
void CSysetPageWriter::close()
{
    if (m_pPage != nullptr) {
        SYSETPAGE_UNMAP_SHARED_MEMORY(m_pPage, SYSETPAGE_SIZE);
        m_pPage = nullptr;
    }
    SysetShAccObj_detach(m_pAccObj);
    m_pAccObj = nullptr;
}

// Stores the text for the caller and returns false so failures can be written as return fail(...).
// The text stays until the next failure.
bool CSysetPageWriter::fail(const std::string& text)
{
    m_strError = text;
    return false;
}

bool CSysetPageWriter::attachLock()
{
    std::string error;
    if (SysetShAccObj_attachForWriter(m_strLock.c_str(), m_nGroup, &m_pAccObj, &error) != 0) {
        m_pAccObj = nullptr;
        // The attach call's own error text wins; the generic message is used only when it gave
        // none.
        return fail(error.empty() ? "cannot attach the access object '" + m_strLock + "'" : error);
    }
    return true;
}

// Under the write lock: the page is made (or sized) while no reader can map it.
bool CSysetPageWriter::openPage(bool bCreate)
{
    bool bCreated = false;
    std::string error;
    const int fd = SysetObjects_openForWriter("page", m_strPage.c_str(), m_nGroup, bCreate, bCreated, error);
    if (fd < 0) {
        return fail(error);
    }
    // Only a page of exactly SYSETPAGE_SIZE bytes is mapped. Any other size, including a 0 the
    // resize could not fix, is refused with both sizes in the message.
    long long size = SYSETPAGE_SIZE_OF_SHARED_MEMORY(fd);
    // An empty page is one whose creator died before sizing it.
    if (size == 0 && SYSETPAGE_RESIZE_SHARED_MEMORY(fd, SYSETPAGE_SIZE) == 1) {
        size = SYSETPAGE_SIZE;
    }
    void* p = size == SYSETPAGE_SIZE ? SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, SYSETPAGE_SIZE) : nullptr;
    // errno is saved before the close, which may overwrite it, so the message reports the
    // mapping's error.
    const int e = errno;
    // The mapping stays valid after its descriptor is closed.
    SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
    if (p == nullptr) {
        return fail(size == SYSETPAGE_SIZE ? "cannot map the page '" + m_strPage + "': " + strerror(e)
                                           : "the page '" + m_strPage + "' has " + std::to_string(size) +
                                                 " bytes, not " + std::to_string(SYSETPAGE_SIZE) + ": refused");
    }
    m_pPage = static_cast<unsigned char*>(p);
    return true;
}

bool CSysetPageWriter::lockForWriting()
{
    if (SysetShAccObj_timedLockWrite(m_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return fail("the write lock of the page '" + m_strPage + "' (access object '" + m_strLock +
                    "') cannot be taken");
    }
    return true;
}

// On success the write lock is held and the backup taken. Every success must be followed by
// endChange, which releases the lock. On failure no lock is held.
bool CSysetPageWriter::beginChange()
{
    if (!lockForWriting()) {
        return false;
    }
    keepBackupLocked(m_pPage, accObj(m_pAccObj), m_strPage);
    return true;
}

void CSysetPageWriter::endChange(bool bChanged)
{
    finishLocked(accObj(m_pAccObj), m_pAccObj, bChanged);
    SysetShAccObj_unlock(m_pAccObj);
}

// The order is attach, lock, open or create the page, back up, copy, finish, unlock. If the page
// cannot be opened, finishLocked still resets the state and the lock is released.
bool CSysetPageWriter::create(const unsigned char* image)
{
    close();
    if (image == nullptr) {
        return fail("no image");
    }
    // The access object first: a reader that finds the page finds its lock.
    if (!attachLock()) {
        return false;
    }
    if (!lockForWriting()) {
        return false;
    }
    const bool bOk = openPage(true);
    if (bOk) {
        keepBackupLocked(m_pPage, accObj(m_pAccObj), m_strPage);
        memcpy(m_pPage, image, SYSETPAGE_SIZE);
    }
    finishLocked(accObj(m_pAccObj), m_pAccObj, bOk);
    SysetShAccObj_unlock(m_pAccObj);
    return bOk;
}

// The page is opened under the write lock so that a page left at size 0 by a dead creator is sized
// without a reader mapping it in between.
bool CSysetPageWriter::open()
{
    close();
    if (!attachLock()) {
        return false;
    }
    if (!lockForWriting()) {
        return false;
    }
    const bool bOk = openPage(false);
    SysetShAccObj_unlock(m_pAccObj);
    return bOk;
}

// The whole page is replaced and always counts as a change, even when the image equals the page.
bool CSysetPageWriter::write(const unsigned char* image)
{
    if (m_pPage == nullptr || m_pAccObj == nullptr) {
        return fail("page not open");
    }
    if (image == nullptr) {
        return fail("no image");
    }
    if (!beginChange()) {
        return false;
    }
    memcpy(m_pPage, image, SYSETPAGE_SIZE);
    endChange(true);
    return true;
}

bool CSysetPageWriter::read(unsigned char* image)
{
    if (m_pPage == nullptr || m_pAccObj == nullptr || image == nullptr) {
        return fail("page not open");
    }
    // The write lock: a change a dead writer left half-done is undone before the copy.
    if (!lockForWriting()) {
        return false;
    }
    restoreLocked(m_pPage, accObj(m_pAccObj), m_strPage);
    memcpy(image, m_pPage, SYSETPAGE_SIZE);
    SysetShAccObj_unlock(m_pAccObj);
    return true;
}

// Three cases. A bit field (kind 1, not a buffer) takes exactly one byte shifted into its mask.
// Kind 3 takes up to its size, with the rest zeroed. Every other item takes exactly its size.
bool CSysetPageWriter::setItem(unsigned int id, const unsigned char* data, unsigned int length)
{
    if (m_pPage == nullptr || m_pAccObj == nullptr) {
        return fail("page not open");
    }
    if (length > 0 && data == nullptr) {
        return fail("no data");
    }
    if (!beginChange()) {
        return false;
    }
    // Locate on the page itself: the write lock keeps every other writer out.
    SSysetPage page;
    bool bOk = false;
    if (SysetPageGet_init(&page, m_pPage) != SYSET_OK) {
        fail("the page has no valid format");
    } else {
        const unsigned char* where = nullptr;
        unsigned int size = 0;
        unsigned short version = 0;
        int rc = SysetPageGet_locate(&page, id, &where, &size, &version);
        // Turns the located const pointer into a writable one at the same offset in this writer's
        // mapping.
        unsigned char* target = m_pPage + (where - m_pPage);
        if (rc != SYSET_OK) {
            fail("no item " + std::to_string(id) + " on the page (" + std::to_string(rc) + ")");
        } else if (SysetId_kind(id) == 1 && !SysetId_fieldIsBuffer(id)) {
            const unsigned int mask = SysetId_fieldMask(id);
            const unsigned int shift = hmi_mask_shift(mask);
            // The value must survive being shifted in and masked. With mask 0x30 (shift 4), value
            // 2 becomes 0x20 and is accepted. Value 4 becomes 0x40 & 0x30 = 0, which differs from
            // 4, so it is refused.
            if (length != 1 || (((static_cast<unsigned int>(data[0]) << shift) & mask) >> shift) != data[0]) {
                fail("the value does not fit the field's mask");
            } else {
                *target = static_cast<unsigned char>((*target & ~mask) | ((data[0] << shift) & mask));
                bOk = true;
            }
        } else if (SysetId_kind(id) == 3 ? (length > size) : (length != size)) {
            fail("the item holds " + std::to_string(size) + " bytes, not " + std::to_string(length));
        } else {
            if (length > 0) {
                memcpy(target, data, length);
            }
            if (length < size) {
                memset(target + length, 0, size - length);
            }
            bOk = true;
        }
    }
    // Counter and time change only on success. The state is reset and the lock released on every
    // path after beginChange.
    endChange(bOk);
    return bOk;
}

// Without bForce, each existing name must be openable for writing by this user, and the access
// object's write lock is taken and held until all names are unlinked, so no writer is in the
// middle of a change. A name that does not exist is skipped and does not count as a failure.
bool CSysetPageWriter::remove(const char* pageName, const char* lockName, const char* createLockName, bool bForce,
                              std::string* error)
{
    std::string text;
    // Errors go to the caller's string when one is given, otherwise to a local one.
    std::string& err = error != nullptr ? *error : text;
    void* obj = nullptr;
    if (!bForce) {
        // Only what this user may take over, and never half a change: the
        // write lock is held while the names go.
        for (const char* name : {pageName, lockName}) {
            if (name == nullptr) {
                continue;
            }
            const int fd = hmi_shm_open(name, HMI_SHM_RDONLY, 0);
            if (fd < 0) {
                continue;
            }
            hmi_fd_close(fd);
            bool bCreated = false;
            const int wfd = SysetObjects_openForWriter(name == pageName ? "page" : "access object", name, -1, false,
                                                       bCreated, err);
            if (wfd < 0) {
                err += " (remove --force removes it anyway)";
                return false;
            }
            hmi_fd_close(wfd);
        }
        if (lockName != nullptr) {
            const int fd = hmi_shm_open(lockName, HMI_SHM_RDONLY, 0);
            if (fd >= 0) {
                hmi_fd_close(fd);
                if (SysetShAccObj_attachForWriter(lockName, -1, &obj, &err) != 0) {
                    err += " (remove --force removes it anyway)";
                    return false;
                }
                if (SysetShAccObj_timedLockWrite(obj, SYSET_LOCK_WAIT_SECONDS) != 0) {
                    SysetShAccObj_detach(obj);
                    err = std::string("the write lock of '") + lockName + "' cannot be taken";
                    return false;
                }
            }
        }
    }
    bool bOk = true;
    const char* names[] = {pageName, lockName};
    for (const char* name : names) {
        // A name already gone (ENOENT) counts as removed. When several removals fail, err keeps
        // the last failure.
        if (name != nullptr && hmi_shm_unlink(name) != 0 && errno != ENOENT) {
            err = std::string("cannot remove '") + name + "': " + strerror(errno);
            bOk = false;
        }
    }
    if (createLockName != nullptr && hmi_named_sem_unlink(createLockName) != 0 && errno != ENOENT) {
        err = std::string("cannot remove '") + createLockName + "': " + strerror(errno);
        bOk = false;
    }
    // The write lock, taken only without bForce, is released only after the names are gone.
    if (obj != nullptr) {
        SysetShAccObj_unlock(obj);
        SysetShAccObj_detach(obj);
    }
    return bOk;
}
