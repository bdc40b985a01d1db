// The process-local side of the settings page: attach, snapshot, refresh and
// the getters on the snapshot.
#include "SysetPageGetSh.h"
#include "SysetPageGet.h"
#include "SysetObjects.h"
#include "SysetPageLog.h"
#include "SysetPagePosix.h"
#include "SysetShAccObj.h"

#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cstring>
#include <string>

namespace {

const char* const kFatalSource = "sysetpagegetsh";

// Process-local state, all under g_localLock (attach and refresh write,
// getters read).
pthread_rwlock_t g_localLock = PTHREAD_RWLOCK_INITIALIZER;
int g_nAttachStatus = SYSET_INVALID; // unknown
const unsigned char* g_pPage = nullptr;
int g_nPageFd = -1;      // kept open: it tells when the page is removed
void* g_pAccObj = nullptr;
std::string g_strPageName;  // what the last attach named
std::string g_strLockName;
bool g_bPageGone = false;   // the attached page was removed; attach anew on update
unsigned char g_aSnapshot[SYSETPAGE_SIZE];
SSysetPage g_page = {};
unsigned int g_nCachedCounter = 0;
unsigned int g_nCachedTime = 0;

void fatal(int line, const char* text)
{
    doFatalError(line, kFatalSource, text);
}

class CReadGuard {
public:
    CReadGuard() : m_bLocked(hmi_rwlock_rdlock_ms(&g_localLock, HMI_WAIT_FOREVER) == 0) {}
    ~CReadGuard()
    {
        if (m_bLocked && hmi_rwlock_unlock(&g_localLock) != 0) {
            fatal(__LINE__, "unlock of the process-local lock failed");
        }
    }
    bool locked() const { return m_bLocked; }

private:
    bool m_bLocked;
};

class CWriteGuard {
public:
    CWriteGuard() : m_bLocked(hmi_rwlock_wrlock_ms(&g_localLock, HMI_WAIT_FOREVER) == 0) {}
    ~CWriteGuard()
    {
        if (m_bLocked && hmi_rwlock_unlock(&g_localLock) != 0) {
            fatal(__LINE__, "unlock of the process-local lock failed");
        }
    }
    bool locked() const { return m_bLocked; }

private:
    bool m_bLocked;
};

int attachLocked(const char* pageName, const char* lockName, bool bAgain);

void unlockShared()
{
    if (SysetShAccObj_unlock(g_pAccObj) != 0) {
        SYSETPAGE_ERROR("RW lock counter is broken, each client is affected!");
        fatal(__LINE__, "RW lock counter is broken, each client is affected!");
    }
}

// Copies the page into the snapshot when the writer changed it since the last
// copy (or nothing was copied yet). Under the local lock for writing.
int refreshLocked(bool bMayAttachAgain = true)
{
    if (g_bPageGone && bMayAttachAgain) {
        g_nAttachStatus = attachLocked(g_strPageName.c_str(), g_strLockName.c_str(), true);
        return g_nAttachStatus;
    }
    if (g_pPage == nullptr || g_pAccObj == nullptr) {
        return SYSET_NOT_MAPPED;
    }
    // A page that was removed (and perhaps made anew) never changes again:
    // attach to what the names hold now, or tell that the page is gone.
    if (bMayAttachAgain && (SysetObjects_isRemoved(g_nPageFd) || SysetShAccObj_isRemoved(g_pAccObj))) {
        SYSETPAGE_WARNING("page '%s' was removed: attaching anew", g_strPageName.c_str());
        g_nAttachStatus = attachLocked(g_strPageName.c_str(), g_strLockName.c_str(), true);
        return g_nAttachStatus;
    }
    if (SysetShAccObj_timedLockROnly(g_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return SYSET_ACCESS_LOCK_FAILED;
    }
    int rc = SYSET_OK;
    const SSysetShAccObj* obj = static_cast<const SSysetShAccObj*>(g_pAccObj);
    const unsigned int counter = obj->nChangeCounter;
    if (counter > g_nCachedCounter || (g_nCachedCounter == 0 && counter == 0 && g_nCachedTime == 0)) {
        g_nCachedCounter = counter;
        g_nCachedTime = obj->nChangeTime;
        // No writer holds the lock now: a change still marked as under way is
        // one whose writer died half-way, and the page as it was before is in
        // the backup.
        const bool bTorn = obj->nState != SYSET_ACCOBJ_WHOLE;
        memcpy(g_aSnapshot, bTorn ? obj->aBackup : g_pPage, SYSETPAGE_SIZE);
        if (SysetPageGet_init(&g_page, g_aSnapshot) != SYSET_OK) {
            rc = SYSET_BAD_FORMAT;
        }
    }
    unlockShared();
    return rc;
}

void unmapLocked()
{
    if (g_pPage != nullptr) {
        SYSETPAGE_UNMAP_SHARED_MEMORY(const_cast<unsigned char*>(g_pPage), SYSETPAGE_SIZE);
        g_pPage = nullptr;
    }
    if (g_nPageFd >= 0) {
        SYSETPAGE_CLOSE_SHARED_MEMORY(g_nPageFd);
        g_nPageFd = -1;
    }
    // The previous access object is given back too, so attaching again does
    // not pile up mappings.
    if (g_pAccObj != nullptr) {
        SysetShAccObj_detach(g_pAccObj);
        g_pAccObj = nullptr;
    }
}

// Maps the page read-only once it has its size; under the access object's
// read lock, so that a writer still making it is waited for.
int mapPage(const char* pageName)
{
    if (SysetShAccObj_timedLockROnly(g_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return SYSET_ACCESS_LOCK_FAILED;
    }
    const long long size = SYSETPAGE_SIZE_OF_SHARED_MEMORY(g_nPageFd);
    void* p = nullptr;
    if (size == SYSETPAGE_SIZE) {
        p = SYSETPAGE_MAP_SHARED_MEMORY_RONLY(g_nPageFd, SYSETPAGE_SIZE);
    } else if (size >= 0) {
        SYSETPAGE_ERROR("page '%s' has %lld bytes, expected %d", pageName, size, SYSETPAGE_SIZE);
    }
    unlockShared();
    g_pPage = static_cast<const unsigned char*>(p);
    return p != nullptr ? SYSET_OK : SYSET_NOT_MAPPED;
}

int attachLocked(const char* pageName, const char* lockName, bool bAgain)
{
    // The names may be the stored ones: copy them before anything is reset.
    const std::string page = pageName != nullptr ? pageName : "";
    const std::string lock = lockName != nullptr ? lockName : "";
    unmapLocked();
    // A removed page is looked for again on each update until it is back,
    // also after an attach to the same names failed meanwhile.
    g_bPageGone = bAgain || (g_bPageGone && page == g_strPageName && lock == g_strLockName);
    g_strPageName = page;
    g_strLockName = lock;
    if (page.empty()) {
        return SYSET_INVALID;
    }
    g_nPageFd = SYSETPAGE_OPEN_SHARED_MEMORY_RONLY(page.c_str());
    if (g_nPageFd < 0) {
        return SYSET_NOT_MAPPED;
    }
    if (!SysetObjects_readerMayUse("page", page.c_str(), g_nPageFd)) {
        unmapLocked();
        return SYSET_NOT_MAPPED;
    }
    if (SysetShAccObj_attach(lock.c_str(), &g_pAccObj) != 0) {
        g_pAccObj = nullptr;
        return SYSET_ACCESS_ATTACH_FAILED;
    }
    const int rc = mapPage(page.c_str());
    if (rc != SYSET_OK) {
        return rc;
    }
    g_bPageGone = false;
    g_nCachedCounter = 0;
    g_nCachedTime = 0;
    return refreshLocked(false);
}

} // namespace

extern "C" {

int SysetPageGetSh_attach(const char* pageName, const char* lockName)
{
    CWriteGuard guard;
    if (!guard.locked()) {
        return SYSET_INVALID;
    }
    if (g_nAttachStatus == SYSET_OK) {
        refreshLocked();
        return SYSET_OK;
    }
    g_nAttachStatus = attachLocked(pageName, lockName, false);
    return g_nAttachStatus;
}

int SysetPageGetSh_update()
{
    CWriteGuard guard;
    if (!guard.locked()) {
        return SYSET_NOT_MAPPED;
    }
    return refreshLocked();
}

void SysetShAcc_resetAttachStatus()
{
    CWriteGuard guard;
    SYSETPAGE_DEBUG("Reset attach status from '%i' to unknown ('%i')", g_nAttachStatus, SYSET_INVALID);
    g_nAttachStatus = SYSET_INVALID;
}

int SysetPageGetSh_getDataVersion(unsigned int id, unsigned short* version)
{
    CReadGuard guard;
    return guard.locked() ? SysetPageGet_getDataVersion(&g_page, id, version) : SYSET_INVALID;
}

int SysetPageGetSh_getBuffer(unsigned int id, unsigned short version, unsigned char* buffer,
                             unsigned int bufferLength, unsigned int* size)
{
    CReadGuard guard;
    return guard.locked() ? SysetPageGet_getBuffer(&g_page, id, version, buffer, bufferLength, size)
                          : SYSET_INVALID;
}

int SysetPageGetSh_getValue(unsigned int id, unsigned short version, unsigned int* value)
{
    CReadGuard guard;
    return guard.locked() ? SysetPageGet_getValue(&g_page, id, version, value) : SYSET_INVALID;
}

int SysetPageGetSh_getMappedCbBuffer(unsigned int id, unsigned short version, unsigned char* buffer,
                                     unsigned int bufferLength, unsigned int* size)
{
    CReadGuard guard;
    return guard.locked() ? SysetPageGet_getMappedCbBuffer(&g_page, id, version, buffer, bufferLength, size)
                          : SYSET_INVALID;
}

int SysetPageGetSh_getMappedCbValue(unsigned int id, unsigned short version, unsigned int* value)
{
    CReadGuard guard;
    return guard.locked() ? SysetPageGet_getMappedCbValue(&g_page, id, version, value) : SYSET_INVALID;
}

int SysetPageGetSh_getLookupTable(unsigned short* length, const unsigned char** table)
{
    CReadGuard guard;
    return guard.locked() ? SysetPageGet_getLookupTable(&g_page, length, table) : SYSET_INVALID;
}

int SysetPageGetSh_getChangeAttr(SSysetChangeAttr* attr)
{
    if (attr == nullptr) {
        return SYSET_INVALID;
    }
    // The lock on the access object belongs to the process's one opening of
    // it, which every thread shares: one thread at a time takes it.
    CWriteGuard guard;
    if (!guard.locked()) {
        return SYSET_INVALID;
    }
    if (g_pPage == nullptr || g_pAccObj == nullptr) {
        return SYSET_ACCESS_ATTACH_FAILED;
    }
    if (SysetShAccObj_timedLockROnly(g_pAccObj, SYSET_LOCK_WAIT_SECONDS) != 0) {
        return SYSET_ACCESS_LOCK_FAILED;
    }
    const SSysetShAccObj* obj = static_cast<const SSysetShAccObj*>(g_pAccObj);
    attr->nChangeCounter = obj->nChangeCounter;
    attr->nChangeTime = obj->nChangeTime;
    unlockShared();
    return SYSET_OK;
}

} // extern "C"
