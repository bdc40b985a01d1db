#ifndef KVZ_AUTOLOCK_H
#define KVZ_AUTOLOCK_H
// kvz::AutoLock: holds a kvz::Lock for a scope.
#include "Lock.h"

namespace kvz {

// Holds a Lock for a scope.
class AutoLock {
public:
    explicit AutoLock(Lock& lock) : mLock(lock) { mLock.lock(); }
    ~AutoLock() { mLock.unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    Lock& mLock;
};

} // namespace kvz

#endif
