// The shared access object of the settings page and its creation protocol.
#include "SysetShAccObj.h"
#include "SysetPageLog.h"
#include "SysetPagePosix.h"

#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

const char* const kFatalSource = "sysetshaccobj";

std::mutex g_nameMutex;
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
    if (seconds == SYSET_WAIT_FOREVER || seconds > 0xFFFFFFFEu / 1000u) {
        return HMI_WAIT_FOREVER;
    }
    return seconds * 1000u;
}

// Creates the access object: size, map, initialise. Null on failure (fatal).
SSysetShAccObj* createObject(int fd)
{
    void* p = nullptr;
    bool bOk = SYSETPAGE_RESIZE_SHARED_MEMORY(fd, sizeof(SSysetShAccObj)) == 1;
    if (bOk) {
        p = SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, sizeof(SSysetShAccObj));
        bOk = p != nullptr && SysetShAccObj_init(p) == 0;
    }
    if (!bOk) {
        SYSETPAGE_ERROR("Failed to initialize shared access object!");
        fatal(__LINE__, "Failed to initialize shared access object!");
        if (p != nullptr) {
            SYSETPAGE_UNMAP_SHARED_MEMORY(p, sizeof(SSysetShAccObj));
        }
        return nullptr;
    }
    return asObj(p);
}

// Opens or creates the object 'lockName'; the caller holds the creation lock.
int openOrCreate(const char* lockName, void** object)
{
    int fd = SYSETPAGE_OPEN_SHARED_MEMORY_RWRITE(lockName);
    if (fd < 0 && errno == ENOENT) {
        fd = SYSETPAGE_CREATE_SHARED_MEMORY(lockName);
        if (fd <= 0) {
            if (fd == 0) {
                SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
            }
            return -1;
        }
        SSysetShAccObj* obj = createObject(fd);
        SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
        if (obj == nullptr) {
            return -1;
        }
        *object = obj;
        return 0;
    }
    if (fd < 0) {
        return -1;
    }
    // An object that its creator has not sized yet cannot be mapped safely.
    long long size = SYSETPAGE_SIZE_OF_SHARED_MEMORY(fd);
    void* p = size >= static_cast<long long>(sizeof(SSysetShAccObj))
                  ? SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, sizeof(SSysetShAccObj))
                  : nullptr;
    if (size >= 0 && size < static_cast<long long>(sizeof(SSysetShAccObj))) {
        SYSETPAGE_ERROR("shared access object '%s' has %lld bytes, expected %u", lockName, size,
                        static_cast<unsigned int>(sizeof(SSysetShAccObj)));
    }
    SYSETPAGE_CLOSE_SHARED_MEMORY(fd);
    if (p == nullptr) {
        return -1;
    }
    *object = p;
    return 0;
}

// ---------------------------------------------------------------- instrumented attach
const unsigned int kMaxSnapshots = 8;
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
    unsigned int nSnapshots;
};

bool envSet(const char* name)
{
    const char* v = getenv(name);
    return v != nullptr;
}

int envInt(const char* name)
{
    const char* v = getenv(name);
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
    s.nGetValueRc = sem != nullptr ? hmi_named_sem_getvalue(sem, &s.nValue) : -1;
}

bool guardIntact(const SDebugState& st, const char* function, int line)
{
    for (unsigned int i = 0; i < kGuardSize; ++i) {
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
    if (SYSET_TIMED_WAIT_FOR_UNLOCK_SEMAPHORE(sem, SYSET_LOCK_WAIT_SECONDS * 1000u) != 1) {
        snapshot(st, "2:sem_wait", sem);
        dumpSnapshots(st);
        SYSET_CLOSE_SEMAPHORE(sem);
        return -1;
    }
    snapshot(st, "2:sem_wait", sem);
    int rc = openOrCreate(lockName, object);

    if (envSet("SYSETPAGE_DEBUG_ULM_SIMU_GCORRUPT")) {
        st.aGuardAfter[kGuardSize / 2] = 0;
    }
    if (envSet("SYSETPAGE_DEBUG_ULM_SIMU_SEMDESCCORRUPT")) {
        st.aSnapshots[0].pSem = nullptr; // as if the descriptor had been overwritten
    }
    snapshot(st, "3:sem_post:todo", sem);
    if (!guardIntact(st, __func__, __LINE__)) {
        bTrouble = true;
    }
    if (st.aSnapshots[0].pSem != sem) {
        SYSETPAGE_ERROR("semaphore descriptor changed: %p at open, %p now", st.aSnapshots[0].pSem, sem);
        bTrouble = true;
    }

    int simulatedFailures = envInt("SYSETPAGE_DEBUG_ULM_SIMU_SEMPOSTERRCNT");
    bool bPosted = false;
    int lastError = 0;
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
    if (bTrouble || envSet("SYSETPAGE_DEBUG_VERBOSE")) {
        dumpSnapshots(st);
    }
    SYSET_CLOSE_SEMAPHORE(sem);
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
    g_strCreateLockName = name != nullptr ? name : "";
}

const char* SysetShAccObj_getCreateLockName()
{
    std::lock_guard<std::mutex> l(g_nameMutex);
    if (!g_strCreateLockName.empty()) {
        return g_strCreateLockName.c_str();
    }
    const char* env = getenv("SYSETPAGE_CREATE_LOCK");
    return env != nullptr && *env != '\0' ? env : SYSETPAGE_DEFAULT_CREATE_LOCK_NAME;
}

int SysetShAccObj_init(void* object)
{
    if (object == nullptr) {
        return EINVAL;
    }
    SSysetShAccObj* obj = asObj(object);
    int rc = hmi_rwlock_init_shared(&obj->rwLock);
    if (rc != 0) {
        SysetPage_logCallFailed(__func__, "pthread_rwlock_init", rc);
        return rc;
    }
    obj->nChangeCounter = 0;
    SysetShAccObj_setCurrentTime(object);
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
        return -1;
    }
    if (envSet("SYSETPAGE_DEBUG_ULM")) {
        return attachInstrumented(lockName, object);
    }
    void* sem = SYSET_OPEN_SEMAPHORE(SysetShAccObj_getCreateLockName());
    if (sem == nullptr) {
        return -1;
    }
    // A creator that stalls or died holding the creation lock must not block
    // every later process: the wait is bounded.
    if (SYSET_TIMED_WAIT_FOR_UNLOCK_SEMAPHORE(sem, SYSET_LOCK_WAIT_SECONDS * 1000u) != 1) {
        SYSET_CLOSE_SEMAPHORE(sem);
        return -1;
    }
    int rc = openOrCreate(lockName, object);
    if (SYSET_UNLOCK_SEMAPHORE(sem) != 1) {
        fatal(__LINE__, "Error while trying to release shared object access lock.");
    }
    SYSET_CLOSE_SEMAPHORE(sem);
    return rc;
}

void SysetShAccObj_detach(void* object)
{
    if (object != nullptr) {
        SYSETPAGE_UNMAP_SHARED_MEMORY(object, sizeof(SSysetShAccObj));
    }
}

int SysetShAccObj_timedLockROnly(void* object, unsigned int seconds)
{
    if (object == nullptr) {
        SYSETPAGE_ERROR("Shared object pointer is NULL.");
        fatal(__LINE__, "Shared object pointer is NULL.");
        return EINVAL;
    }
    int rc = hmi_rwlock_rdlock_ms(&asObj(object)->rwLock, lockWaitMs(seconds));
    if (rc != 0) {
        SysetPage_logCallFailed(__func__, "pthread_rwlock_timedrdlock", rc);
    }
    return rc;
}

int SysetShAccObj_timedLockWrite(void* object, unsigned int seconds)
{
    if (object == nullptr) {
        SYSETPAGE_ERROR("Shared object pointer is NULL.");
        fatal(__LINE__, "Shared object pointer is NULL.");
        return EINVAL;
    }
    int rc = hmi_rwlock_wrlock_ms(&asObj(object)->rwLock, lockWaitMs(seconds));
    if (rc != 0) {
        SysetPage_logCallFailed(__func__, "pthread_rwlock_timedwrlock", rc);
    }
    return rc;
}

int SysetShAccObj_unlock(void* object)
{
    if (object == nullptr) {
        SYSETPAGE_ERROR("Shared object pointer is NULL.");
        fatal(__LINE__, "Shared object pointer is NULL.");
        return EINVAL;
    }
    int rc = hmi_rwlock_unlock(&asObj(object)->rwLock);
    if (rc != 0) {
        SysetPage_logCallFailed(__func__, "pthread_rwlock_unlock", rc);
    }
    return rc;
}

void SysetShAccObj_setCurrentTime(void* object)
{
    if (object != nullptr) {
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
    if (SYSET_GET_SEMAPHORE_VALUE(sem, &value) == 1 && value == 0) {
        SYSETPAGE_WARNING("creation lock held by nobody, released");
        SYSET_UNLOCK_SEMAPHORE(sem);
    }
    if (SYSET_CLOSE_SEMAPHORE(sem) != 1) {
        fatal(__LINE__, "Error while trying to release shared object access lock.");
    }
}

} // extern "C"
