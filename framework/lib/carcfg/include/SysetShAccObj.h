#ifndef SYSET_SH_ACC_OBJ_H
#define SYSET_SH_ACC_OBJ_H
// The shared access object of the settings page (SSysetShAccObj): the page's
// change counter and time, and the lock around every change of the page.
//
// The lock is a lock on the object that belongs to the process's own opening
// of it (SysetShAccObj_timedLock*): the system releases it when its holder
// dies, so a process killed at any moment never blocks the page. The writer
// creates the object (exclusively, owner only) before the page and keeps it
// write-locked until it is finished; readers map it read-only, wait while its
// creator finishes it, and use nothing that is not an access object of this
// format (size and marker), so a wrong lock name never damages another object.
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

// The reader's attach: maps the existing access object 'lockName' read-only
// (it creates nothing). 0 or -1. With the environment variable
// SYSETPAGE_DEBUG_ULM set, an instrumented variant runs under the creation lock.
int SysetShAccObj_attach(const char* lockName, void** object);
// The writer's attach: creates the access object (mode 0600, or 0640 and group
// 'group' when 'group' >= 0) or takes over an existing one that belongs to this
// user or root and that nobody else may write, and maps it read-write. 0 or -1.
int SysetShAccObj_attachWriter(const char* lockName, int group, void** object);
// Unmaps an object from SysetShAccObj_attach* and closes its opening (null is ignored).
void SysetShAccObj_detach(void* object);
// Marker and format, change counter 0, change time now, page whole. 0 or an errno value.
int SysetShAccObj_init(void* object);
// 0 or the error number. 'seconds' SYSET_WAIT_FOREVER waits without limit.
// The object must come from SysetShAccObj_attach* of this process; a write
// lock needs the writer's attach.
int SysetShAccObj_timedLockROnly(void* object, unsigned int seconds);
int SysetShAccObj_timedLockWrite(void* object, unsigned int seconds);
int SysetShAccObj_unlock(void* object);
void SysetShAccObj_setCurrentTime(void* object);
// Posts the creation lock once if a process died while holding it (only the
// instrumented attach still takes it).
void SysetShAccObj_unlockAccessToShObj();

// Name of the creation lock: set here (null: back to the default), else the
// environment variable SYSETPAGE_CREATE_LOCK, else "/sysetpage-create-lock".
void SysetShAccObj_setCreateLockName(const char* name);
const char* SysetShAccObj_getCreateLockName();

} // extern "C"

#endif
