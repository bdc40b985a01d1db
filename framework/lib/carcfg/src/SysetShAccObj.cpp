// The shared access object of the settings page and its creation protocol.
#include "SysetShAccObj.h"
#include "SysetPageLog.h"
#include "SysetObjects.h"
#include "SysetPagePosix.h"

#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The source name passed to doFatalError together with the line number.
const char* const kFatalSource = "sysetshaccobj";

std::mutex g_nameMutex;
// This name is set by SysetShAccObj_setCreateLockName. When it is empty, the environment variable
// or the default name is used instead.
std::string g_strCreateLockName;

void fatal(int line, const char* text)
{
    doFatalError(line, kFatalSource, text);
}

SSysetShAccObj* asObj(void* object)
{
    return static_cast<SSysetShAccObj*>(object);
}

unsigned int lockWaitMs(unsigned int seconds)
{
    // The cap keeps seconds * 1000 at or below 0xFFFFFFFE, so the product cannot wrap. For
    // example, 5 gives 5000 ms, and anything above 4294967 waits forever.
    if (seconds == SYSET_WAIT_FOREVER || seconds > 0xFFFFFFFEu / 1000u) {
        return HMI_WAIT_FOREVER;
    }
    return seconds * 1000u;
}

// Only an object of exactly this size is accepted as an access object.
const unsigned int kObjectSize = sizeof(SSysetShAccObj);
// How long a reader waits for an access object that its creator has not
// finished yet (a creator that died before finishing it leaves it so).
const unsigned int kUnfinishedWaitMs = 1000;
// The pause between checks of an unfinished object, so a reader looks about every 5 ms until the
// 1000 ms bound.
const unsigned int kUnfinishedPauseMs = 5;

// Every attached access object of this process with the descriptor its lock
// is taken through. The lock belongs to that opening of the object, so the
// system releases it when the process dies; a child process opens the object
// anew before it locks (its inherited descriptor shares the parent's opening).
struct SAttached {
    // The mapped address, which is the key callers pass to lock, unlock and detach.
    void* pObject;
    int nFd;
    // Whether the object is opened read-write, so a child process reopens it in the same mode.
    bool bWrite;
    // The process that opened nFd. A different current id means this is a child that must reopen
    // the object.
    int nPid;
    std::string strName;
    // Device and inode identify the object, so a reopen by name can be checked to reach the same
    // one.
    unsigned long long nDevice;
    unsigned long long nInode;
};
// Guards g_attached. Every function that reads or changes the list takes it.
std::mutex g_attachedMutex;
std::vector<SAttached> g_attached;

void remember(void* object, int fd, bool bWrite, const char* name)
{
    // info starts zeroed, so the device and inode stay 0 when the query fails.
    SHmiObjectInfo info = {};
    hmi_fd_info(fd, &info);
    std::lock_guard<std::mutex> l(g_attachedMutex);
    g_attached.push_back(SAttached{object, fd, bWrite, hmi_process_id(), name, info.nDevice, info.nInode});
}

// The descriptor to lock 'object' through in this process, or -1.
int lockFd(void* object)
{
    std::lock_guard<std::mutex> l(g_attachedMutex);
    for (SAttached& a : g_attached) {
        if (a.pObject != object) {
            continue;
        }
        // In a forked child the inherited descriptor shares the parent's opening, so the child
        // opens the object anew by name.
        if (a.nPid != hmi_process_id()) {
            int fd = hmi_shm_open(a.strName.c_str(), a.bWrite ? HMI_SHM_RDWR : HMI_SHM_RDONLY, 0);
            SHmiObjectInfo info = {};
            // If the name now leads to another object (different device or inode), the new
            // descriptor is dropped and locking fails.
            if (fd >= 0 && (hmi_fd_info(fd, &info) != 0 || info.nDevice != a.nDevice || info.nInode != a.nInode)) {
                hmi_fd_close(fd);
                fd = -1;
            }
            if (fd < 0) {
                SYSETPAGE_ERROR("access object '%s' cannot be opened again in this process", a.strName.c_str());
                return -1;
            }
            // Closing the child's inherited copy leaves the parent's opening open, and the entry
            // now belongs to this process.
            hmi_fd_close(a.nFd);
            a.nFd = fd;
            a.nPid = hmi_process_id();
        }
        return a.nFd;
    }
    // Returns -1 for any pointer that was never attached, or was already detached, in this
    // process.
    return -1;
}

int lockObject(const char* function, void* object, bool bWrite, unsigned int seconds)
{
    if (object == nullptr) {
        SYSETPAGE_ERROR("Shared object pointer is NULL.");
        fatal(__LINE__, "Shared object pointer is NULL.");
        // Like the lock result, this is an errno value rather than -1.
        return EINVAL;
    }
    const int fd = lockFd(object);
    if (fd < 0) {
        SysetPage_log(SYSETPAGE_LOG_ERROR, function, "%p is not an attached access object", object);
        return EINVAL;
    }
    const int rc = hmi_fd_lock_ms(fd, bWrite, lockWaitMs(seconds));
    if (rc != 0) {
        // rc is an errno value from the lock call, and it is logged and returned as such.
        SysetPage_logCallFailed(function, bWrite ? "fcntl(F_OFD_SETLK, F_WRLCK)" : "fcntl(F_OFD_SETLK, F_RDLCK)", rc);
    }
    return rc;
}

bool isFinished(const SSysetShAccObj* obj)
{
    // The acquire load pairs with the release store in SysetShAccObj_init, so a reader that sees
    // the marker also sees the fields written before it.
    return __atomic_load_n(&obj->nMagic, __ATOMIC_ACQUIRE) == SYSET_ACCOBJ_MAGIC;
}

// What is wrong with an object found under an access object's name, or
// nullptr when it is one. 'size' its size in bytes.
const char* whatIsWrong(const SSysetShAccObj* obj, long long size, bool& bUnfinished)
{
    // A size of 0 marks an object that was created but not yet sized, so it also counts as
    // unfinished.
    bUnfinished = false;
    // The creator writes the marker last, so an object of the right size
    // without it is unfinished, whichever of its other fields were written.
    if (size == 0 || (size == kObjectSize && obj != nullptr && obj->nMagic == 0)) {
        bUnfinished = true;
        return "not finished by its creator";
    }
    // A failed mapping at the right size gives a null obj, which also ends up here.
    if (size != kObjectSize || obj == nullptr || !isFinished(obj)) {
        return "not an access object";
    }
    if (obj->nFormat != SYSET_ACCOBJ_FORMAT) {
        return "an access object of another format";
    }
    return nullptr;
}

// The reader's attach: maps the existing object read-only once its creator
// has finished it. Nothing is written to it.
int openForReader(const char* lockName, void** object)
{
    int fd = SYSETPAGE_OPEN_SHARED_MEMORY_RONLY(lockName);
    if (fd < 0) {
        return -1;
    }
    // When the page's check refuses the descriptor, it is closed and the attach fails.
    if (!SysetObjects_readerMayUse("access object", lockName, fd)) {
        SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
        return -1;
    }
    // The deadline covers only waiting for an unfinished object. Each lock wait has its own bound
    // of SYSET_LOCK_WAIT_SECONDS.
    const unsigned long long until = hmi_monotonic_ms() + kUnfinishedWaitMs;
    void* p = nullptr;
    for (;;) {
        // The creator holds the write lock until the object is finished.
        if (hmi_fd_lock_ms(fd, false, SYSET_LOCK_WAIT_SECONDS * 1000u) != 0) {
            SYSETPAGE_ERROR("access object '%s' stays locked", lockName);
            break;
        }
        const long long size = SYSETPAGE_SIZE_OF_SHARED_MEMORY(fd);
        // p is kept across passes, so the object is mapped at most once, and only once its size is
        // right.
        if (p == nullptr && size == kObjectSize) {
            p = SYSETPAGE_MAP_SHARED_MEMORY_RONLY(fd, kObjectSize);
        }
        bool bUnfinished = false;
        const char* wrong = whatIsWrong(asObj(p), size, bUnfinished);
        // The read lock is held only for the check and is released before returning or pausing.
        hmi_fd_unlock(fd);
        if (wrong == nullptr) {
            // The descriptor stays open and is remembered, because later locks are taken through
            // it.
            remember(p, fd, false, lockName);
            *object = p;
            return 0;
        }
        // Only an unfinished object is waited for, and only until the deadline. A wrong size or
        // format fails at once.
        if (!bUnfinished || hmi_monotonic_ms() >= until) {
            SYSETPAGE_ERROR("'%s' is %s (%lld bytes, format %u): not used as the page's lock", lockName, wrong, size,
                            p != nullptr ? asObj(p)->nFormat : 0u);
            break;
        }
        hmi_sleep_ms(kUnfinishedPauseMs);
    }
    if (p != nullptr) {
        SYSETPAGE_UNMAP_SHARED_MEMORY(p, kObjectSize);
    }
    SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
    return -1;
}

// ---------------------------------------------------------------- instrumented attach
const unsigned int kMaxSnapshots = 8;
// The guard arrays on both sides of the snapshots are filled with kGuardByte, and any change to
// them is reported.
const unsigned int kGuardSize = 64;
const unsigned char kGuardByte = 0xFE;
const unsigned int kPostRetries = 5;
const unsigned int kPostPauseMs = 50;

struct SSemSnapshot {
    const char* pszStep;
    void* pSem;
    int nValue;
    int nGetValueRc;
};

struct SDebugState {
    unsigned char aGuardBefore[kGuardSize];
    SSemSnapshot aSnapshots[kMaxSnapshots];
    unsigned char aGuardAfter[kGuardSize];
    // Snapshots past kMaxSnapshots are dropped. There are three before the post loop and up to six
    // in it, so at most the last one is lost.
    unsigned int nSnapshots;
};

bool envSet(const char* name)
{
    // Only the presence of the variable matters, so an empty value also counts as set.
    const char* v = getenv(name);
    return v != nullptr;
}

int envInt(const char* name)
{
    const char* v = getenv(name);
    // An unset variable gives 0. Other values are read with atoi.
    return v != nullptr ? atoi(v) : 0;
}

void snapshot(SDebugState& st, const char* step, void* sem)
{
    if (st.nSnapshots >= kMaxSnapshots) {
        return;
    }
    SSemSnapshot& s = st.aSnapshots[st.nSnapshots++];
    s.pszStep = step;
    s.pSem = sem;
    s.nValue = -1;
    // nValue stays -1 unless getvalue fills it, and a null semaphore records -1 as the call
    // result.
    s.nGetValueRc = sem != nullptr ? hmi_named_sem_getvalue(sem, &s.nValue) : -1;
}

bool guardIntact(const SDebugState& st, const char* function, int line)
{
    for (unsigned int i = 0; i < kGuardSize; ++i) {
        // The first byte that differs in either guard is logged once and ends the check.
        if (st.aGuardBefore[i] != kGuardByte || st.aGuardAfter[i] != kGuardByte) {
            SysetPage_log(SYSETPAGE_LOG_ERROR, function, "Guard buffer corrupted! [F=%s,Line=%i]:", function, line);
            return false;
        }
    }
    return true;
}

void dumpSnapshots(const SDebugState& st)
{
    for (unsigned int i = 0; i < st.nSnapshots; ++i) {
        const SSemSnapshot& s = st.aSnapshots[i];
        SYSETPAGE_DEBUG("snapshot %u '%s': sem=%p value=%d getvalue=%d", i, s.pszStep, s.pSem, s.nValue,
                        s.nGetValueRc);
    }
}

// Holds the creation semaphore around the reader's attach and records the semaphore's value at
// each step. It then posts with retries and treats a failed release as fatal.
int attachInstrumented(const char* lockName, void** object)
{
    SYSETPAGE_DEBUG("Debug mode enabled, use instrumented attach ...");
    SDebugState st;
    memset(st.aGuardBefore, kGuardByte, kGuardSize);
    memset(st.aGuardAfter, kGuardByte, kGuardSize);
    st.nSnapshots = 0;
    bool bTrouble = false;

    const char* createLock = SysetShAccObj_getCreateLockName();
    void* sem = SYSET_OPEN_SEMAPHORE(createLock);
    snapshot(st, "1:sem_open", sem);
    if (sem == nullptr) {
        dumpSnapshots(st);
        return -1;
    }
    // The wait on the creation semaphore is bounded by SYSET_LOCK_WAIT_SECONDS, converted to
    // milliseconds.
    if (SYSET_TIMED_WAIT_FOR_UNLOCK_SEMAPHORE(sem, SYSET_LOCK_WAIT_SECONDS * 1000u) != 1) {
        snapshot(st, "2:sem_wait", sem);
        dumpSnapshots(st);
        SYSET_CLOSE_SEMAPHORE(sem);
        return -1;
    }
    snapshot(st, "2:sem_wait", sem);
    int rc = openForReader(lockName, object);

    if (envSet("SYSETPAGE_DEBUG_ULM_SIMU_GCORRUPT")) {
        // Set through the environment to exercise the guard check below.
        st.aGuardAfter[kGuardSize / 2] = 0;
    }
    if (envSet("SYSETPAGE_DEBUG_ULM_SIMU_SEMDESCCORRUPT")) {
        st.aSnapshots[0].pSem = nullptr; // as if the descriptor had been overwritten
    }
    snapshot(st, "3:sem_post:todo", sem);
    if (!guardIntact(st, __func__, __LINE__)) {
        bTrouble = true;
    }
    // The handle recorded at open is compared with the handle in use now.
    if (st.aSnapshots[0].pSem != sem) {
        SYSETPAGE_ERROR("semaphore descriptor changed: %p at open, %p now", st.aSnapshots[0].pSem, sem);
        bTrouble = true;
    }

    // Each simulated failure uses up one attempt as EBADF. For example, 3 makes attempts 0 to 2
    // fail and attempt 3 post, and 6 or more makes all six attempts fail.
    int simulatedFailures = envInt("SYSETPAGE_DEBUG_ULM_SIMU_SEMPOSTERRCNT");
    bool bPosted = false;
    int lastError = 0;
    // There are up to kPostRetries + 1 attempts, six in all, with a 50 ms pause before each retry.
    for (unsigned int attempt = 0; attempt <= kPostRetries && !bPosted; ++attempt) {
        if (attempt > 0) {
            hmi_sleep_ms(kPostPauseMs);
        }
        if (simulatedFailures > 0) {
            --simulatedFailures;
            lastError = EBADF;
            SysetPage_logCallFailed(__func__, "sem_post", EBADF);
            bTrouble = true;
        } else if (SYSET_UNLOCK_SEMAPHORE(sem) == 1) {
            bPosted = true;
        } else {
            lastError = errno;
            bTrouble = true;
        }
        snapshot(st, "4+:sem_post", sem);
    }
    SYSETPAGE_DEBUG("Final sem_post() result: '%s'", bPosted ? "OK" : strerror(lastError));
    // Snapshots are dumped only after trouble or when SYSETPAGE_DEBUG_VERBOSE is set.
    if (bTrouble || envSet("SYSETPAGE_DEBUG_VERBOSE")) {
        dumpSnapshots(st);
    }
    SYSET_CLOSE_SEMAPHORE(sem);
    // If the semaphore was never posted, a successful attach is undone, so the caller is left
    // holding no object.
    if (!bPosted) {
        fatal(__LINE__, "Error while trying to release shared object access lock.");
        if (rc == 0) {
            SysetShAccObj_detach(*object);
            *object = nullptr;
        }
        return -1;
    }
    return rc;
}

} // namespace

extern "C" {

void SysetShAccObj_setCreateLockName(const char* name)
{
    std::lock_guard<std::mutex> l(g_nameMutex);
    // Passing null clears the name, so the environment variable or the default name applies again.
    g_strCreateLockName = name != nullptr ? name : "";
}

const char* SysetShAccObj_getCreateLockName()
{
    std::lock_guard<std::mutex> l(g_nameMutex);
    if (!g_strCreateLockName.empty()) {
        return g_strCreateLockName.c_str();
    }
    const char* env = getenv("SYSETPAGE_CREATE_LOCK");
    // The order is the set name first, then SYSETPAGE_CREATE_LOCK when it is non-empty, then the
    // built-in default.
    return env != nullptr && *env != '\0' ? env : SYSETPAGE_DEFAULT_CREATE_LOCK_NAME;
}

int SysetShAccObj_init(void* object)
{
    if (object == nullptr) {
        return EINVAL;
    }
    SSysetShAccObj* obj = asObj(object);
    // The fields are written in order, and the marker is stored last with release order.
    obj->nFormat = SYSET_ACCOBJ_FORMAT;
    obj->nChangeCounter = 0;
    obj->nState = SYSET_ACCOBJ_WHOLE;
    obj->nReserved = 0;
    SysetShAccObj_setCurrentTime(object);
    // The marker last: an object without it is unfinished.
    __atomic_store_n(&obj->nMagic, SYSET_ACCOBJ_MAGIC, __ATOMIC_RELEASE);
    return 0;
}

int SysetShAccObj_attach(const char* lockName, void** object)
{
    if (object == nullptr) {
        SYSETPAGE_ERROR("Pointer to shared object pointer is NULL");
        fatal(__LINE__, "Pointer to shared object pointer is NULL");
        return -1;
    }
    *object = nullptr;
    if (lockName == nullptr || *lockName == '\0') {
        // An empty or null name fails without a log.
        return -1;
    }
    if (envSet("SYSETPAGE_DEBUG_ULM")) {
        // Merely setting SYSETPAGE_DEBUG_ULM selects the attach that holds the creation semaphore.
        return attachInstrumented(lockName, object);
    }
    // No creation lock: readers only map what the writer made, and wait on the
    // object's own lock while its creator finishes it.
    return openForReader(lockName, object);
}

int SysetShAccObj_attachWriter(const char* lockName, int group, void** object)
{
    std::string error;
    const int rc = SysetShAccObj_attachForWriter(lockName, group, object, &error);
    if (rc != 0) {
        // The writer attach only reports its error text, and this function logs it.
        SYSETPAGE_ERROR("%s", error.c_str());
    }
    return rc;
}

void SysetShAccObj_detach(void* object)
{
    if (object == nullptr) {
        return;
    }
    // The mapping is removed first. If the pointer is in the list, the descriptor its locks were
    // taken through is then closed and the entry erased.
    SYSETPAGE_UNMAP_SHARED_MEMORY(object, kObjectSize);
    std::lock_guard<std::mutex> l(g_attachedMutex);
    for (size_t i = 0; i < g_attached.size(); ++i) {
        if (g_attached[i].pObject == object) {
            hmi_fd_close(g_attached[i].nFd);
            g_attached.erase(g_attached.begin() + static_cast<long>(i));
            break;
        }
    }
}

int SysetShAccObj_timedLockROnly(void* object, unsigned int seconds)
{
    // seconds is converted by lockWaitMs. The result is 0 or an errno value.
    return lockObject(__func__, object, false, seconds);
}

int SysetShAccObj_timedLockWrite(void* object, unsigned int seconds)
{
    return lockObject(__func__, object, true, seconds);
}

int SysetShAccObj_unlock(void* object)
{
    if (object == nullptr) {
        SYSETPAGE_ERROR("Shared object pointer is NULL.");
        fatal(__LINE__, "Shared object pointer is NULL.");
        return EINVAL;
    }
    const int fd = lockFd(object);
    // The unlock goes through the same descriptor the lock was taken through, and an object that
    // is not attached gives EINVAL.
    const int rc = fd < 0 ? EINVAL : hmi_fd_unlock(fd);
    if (rc != 0) {
        SysetPage_logCallFailed(__func__, "fcntl(F_OFD_SETLK, F_UNLCK)", rc);
    }
    return rc;
}

void SysetShAccObj_setCurrentTime(void* object)
{
    if (object != nullptr) {
        // The wall-clock time is truncated to unsigned int.
        asObj(object)->nChangeTime = static_cast<unsigned int>(time(nullptr));
    }
}

void SysetShAccObj_unlockAccessToShObj()
{
    void* sem = SYSET_OPEN_SEMAPHORE(SysetShAccObj_getCreateLockName());
    if (sem == nullptr) {
        fatal(__LINE__, "Error while trying to acquire shared object access lock.");
        return;
    }
    int value = -1;
    // A count of 0 is treated as a creation lock left held, and it is posted once. Each call opens
    // and closes the semaphore itself.
    if (SYSET_GET_SEMAPHORE_VALUE(sem, &value) == 1 && value == 0) {
        SYSETPAGE_WARNING("creation lock held by nobody, released");
        SYSET_UNLOCK_SEMAPHORE(sem);
    }
    if (SYSET_CLOSE_SEMAPHORE(sem) != 1) {
        fatal(__LINE__, "Error while trying to release shared object access lock.");
    }
}

} // extern "C"

int SysetShAccObj_attachForWriter(const char* lockName, int group, void** object, std::string* error)
{
    std::string text;
    // err refers to the caller's string when one is given, and to a local string otherwise.
    std::string& err = error != nullptr ? *error : text;
    if (object == nullptr) {
        err = "no place for the access object";
        return -1;
    }
    *object = nullptr;
    bool bCreated = false;
    // bCreated tells whether the object was new, which only decides the warning below.
    const int fd = SysetObjects_openForWriter("access object", lockName, group, true, bCreated, err);
    if (fd < 0) {
        return -1;
    }
    // A new object stays write-locked until it is finished; readers that find
    // it meanwhile wait for the lock.
    void* p = nullptr;
    const char* wrong = nullptr;
    // The write lock is taken before the object is inspected, so readers wait until it is
    // finished.
    if (hmi_fd_lock_ms(fd, true, SYSET_LOCK_WAIT_SECONDS * 1000u) != 0) {
        err = std::string("the access object '") + lockName + "' stays locked";
    } else {
        long long size = SYSETPAGE_SIZE_OF_SHARED_MEMORY(fd);
        // Any other size leaves p null, and whatIsWrong then judges the size alone.
        if (size == kObjectSize) {
            p = SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, kObjectSize);
        }
        bool bUnfinished = false;
        wrong = whatIsWrong(asObj(p), size, bUnfinished);
        if (wrong != nullptr && bUnfinished) {
            // New, or left unfinished by a creator that died: finish it.
            if (!bCreated) {
                SYSETPAGE_WARNING("access object '%s' was left unfinished by its creator: made anew", lockName);
            }
            // An unfinished object of size 0 is first sized and then mapped. One of the right size
            // is already mapped.
            if (p == nullptr && SYSETPAGE_RESIZE_SHARED_MEMORY(fd, kObjectSize) == 1) {
                p = SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, kObjectSize);
            }
            wrong = p != nullptr && SysetShAccObj_init(p) == 0 ? nullptr : "cannot be sized and initialised";
        }
        if (wrong != nullptr) {
            err = std::string("'") + lockName + "' is " + wrong + " (" + std::to_string(size) +
                  " bytes): not used as the page's lock";
        }
        // The lock is released only after initialisation, so waiting readers find the marker set.
        hmi_fd_unlock(fd);
    }
    // On failure, what was mapped is unmapped and the descriptor closed, and err is never left
    // empty.
    if (wrong != nullptr || p == nullptr) {
        if (err.empty()) {
            err = std::string("the access object '") + lockName + "' cannot be mapped";
        }
        if (p != nullptr) {
            SYSETPAGE_UNMAP_SHARED_MEMORY(p, kObjectSize);
        }
        hmi_fd_close(fd);
        return -1;
    }
    // The entry is remembered as read-write, so a child process reopens the object in that mode.
    remember(p, fd, true, lockName);
    *object = p;
    return 0;
}

bool SysetShAccObj_isRemoved(void* object)
{
    std::lock_guard<std::mutex> l(g_attachedMutex);
    for (const SAttached& a : g_attached) {
        if (a.pObject == object) {
            // An object that is not attached counts as not removed. Otherwise the check goes
            // through its remembered descriptor.
            return SysetObjects_isRemoved(a.nFd);
        }
    }
    return false;
}
