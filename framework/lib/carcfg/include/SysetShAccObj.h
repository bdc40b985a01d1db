#ifndef SYSET_SH_ACC_OBJ_H
#define SYSET_SH_ACC_OBJ_H
// The shared access object of the settings page (SSysetShAccObj) and its
// creation protocol. The first process to attach creates and initialises it;
// a named semaphore, the creation lock, keeps a second process from doing the
// same at the same time.
#include "SysetPageTypes.h"

enum : unsigned int {
    SYSET_WAIT_FOREVER = 0xFFFFFFFFu,
    // Bound on every wait for a lock another process holds: a holder that
    // stalls or died never blocks a reader for good.
    SYSET_LOCK_WAIT_SECONDS = 10u
};

#define SYSETPAGE_DEFAULT_PAGE_NAME "/sysetpage"
#define SYSETPAGE_DEFAULT_LOCK_NAME "/sysetpage-lock"
#define SYSETPAGE_DEFAULT_CREATE_LOCK_NAME "/sysetpage-create-lock"

extern "C" {

// Maps the access object 'lockName' read-write, creating and initialising it
// under the creation lock when it does not exist yet. 0 or -1. With the
// environment variable SYSETPAGE_DEBUG_ULM set, an instrumented variant runs.
int SysetShAccObj_attach(const char* lockName, void** object);
// Unmaps an object from SysetShAccObj_attach (null is ignored).
void SysetShAccObj_detach(void* object);
// A process-shared read-write lock, change counter 0, change time now. 0 or an errno value.
int SysetShAccObj_init(void* object);
// 0 or the error number. 'seconds' SYSET_WAIT_FOREVER waits without limit.
int SysetShAccObj_timedLockROnly(void* object, unsigned int seconds);
int SysetShAccObj_timedLockWrite(void* object, unsigned int seconds);
int SysetShAccObj_unlock(void* object);
void SysetShAccObj_setCurrentTime(void* object);
// Posts the creation lock once if a process died while holding it.
void SysetShAccObj_unlockAccessToShObj();

// Name of the creation lock: set here (null: back to the default), else the
// environment variable SYSETPAGE_CREATE_LOCK, else "/sysetpage-create-lock".
void SysetShAccObj_setCreateLockName(const char* name);
const char* SysetShAccObj_getCreateLockName();

} // extern "C"

#endif
