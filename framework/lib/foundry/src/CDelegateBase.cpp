/*
 * Keeps a two-way membership between delegates and their targets, so a destroyed target drops out
 * of every delegate that calls into it, and a destroyed delegate drops out of every target's list.
 * A delegate holds entries: target, method key, an opaque call object and the function that frees
 * it. Each target holds the delegates that name it. Every change to either side runs under one
 * process-wide recursive mutex. While lock() is held, removals only mark entries; unlock() or any
 * later removal outside a lock then frees them and detaches targets that have no entries left.
 */
#include "CDelegateBase.h"
#include "HmiAssert.h"

#include <algorithm>
#include <mutex>

namespace {
// One mutex for all delegate memberships: targets and delegates point at
// each other and may be destroyed on different threads.
std::recursive_mutex& delegateMutex()
{
    static std::recursive_mutex m;
    return m;
}
}

CDelegateTarget::~CDelegateTarget()
{
    // The destructor holds the mutex across the whole loop, so no delegate can add or drop this
    // target halfway through.
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    std::vector<CDelegateBase*> delegates;
    // The list is emptied before the callbacks run. purgeRemoved then finds nothing to erase when
    // it calls detachTarget on this target, and the loop walks a copy that no callback can change.
    delegates.swap(m_delegates);
    for (CDelegateBase* d : delegates) {
        d->targetDestroyed(this);
    }
}

CDelegateBase::~CDelegateBase()
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    // Every entry is handled here, including entries only marked removed and waiting for a purge.
    // Each target is detached and each call object is freed exactly once.
    for (SEntry& e : m_entries) {
        detachTarget(this, e.pTarget);
        e.pDestroy(e.pCall);
    }
    m_entries.clear();
}

void CDelegateBase::detachTarget(CDelegateBase* self, CDelegateTarget* pTarget)
{
    auto& v = pTarget->m_delegates;
    // Erases only the first match. addEntry never lists a delegate twice on one target, so one
    // erase is enough, and repeated calls for the same target do no harm.
    auto it = std::find(v.begin(), v.end(), self);
    if (it != v.end()) {
        v.erase(it);
    }
}

// Entries marked removed but not yet purged count as absent, so the answer is the same whether or
// not a call is running.
bool CDelegateBase::__isMember(const CDelegateTarget* pTarget) const
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    for (const SEntry& e : m_entries) {
        if (!e.bRemoved && e.pTarget == pTarget) {
            return true;
        }
    }
    return false;
}

size_t CDelegateBase::getCount() const
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    size_t n = 0;
    for (const SEntry& e : m_entries) {
        // Counts only live entries, so the result drops at once on removal even while lock() keeps
        // the entry in the vector.
        n += e.bRemoved ? 0 : 1;
    }
    return n;
}

bool CDelegateBase::isLocked() const
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    return m_bLocked;
}

// Returns false, and takes no ownership of pCall, when a live entry already has the same key. A
// key that is only marked removed does not block a new entry with that key.
bool CDelegateBase::addEntry(CDelegateTarget* pTarget, const SMethodKey& key, void* pCall, void (*pDestroy)(void*))
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    for (SEntry& e : m_entries) {
        if (!e.bRemoved && e.key == key) {
            return false;
        }
    }
    m_entries.push_back(SEntry{pTarget, key, pCall, pDestroy, false});
    auto& v = pTarget->m_delegates;
    // One delegate appears at most once in a target's list, however many methods of that target it
    // holds.
    if (std::find(v.begin(), v.end(), this) == v.end()) {
        v.push_back(this);
    }
    return true;
}

bool CDelegateBase::removeEntry(const SMethodKey& key)
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    for (SEntry& e : m_entries) {
        if (!e.bRemoved && e.key == key) {
            e.bRemoved = true;
            // Only the first live entry with this key is marked. addEntry keeps live keys unique,
            // so there is no second one.
            purgeRemoved();
            return true;
        }
    }
    return false;
}

bool CDelegateBase::removeTarget(const CDelegateTarget* pTarget)
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    bool found = false;
    for (SEntry& e : m_entries) {
        if (!e.bRemoved && e.pTarget == pTarget) {
            e.bRemoved = true;
            found = true;
        }
    }
    // Purges even when nothing matched, which also clears marks left over from an earlier locked
    // removal.
    purgeRemoved();
    return found;
}

void CDelegateBase::removeAll()
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    for (SEntry& e : m_entries) {
        e.bRemoved = true;
    }
    purgeRemoved();
}

void CDelegateBase::targetDestroyed(CDelegateTarget* pTarget)
{
    // Called with the mutex held, from the target's destructor (which has
    // already emptied its own list).
    for (SEntry& e : m_entries) {
        if (e.pTarget == pTarget) {
            e.bRemoved = true;
        }
    }
    purgeRemoved();
}

void CDelegateBase::purgeRemoved()
{
    // While a call walks m_entries by index, erasing would shift the entries and free call objects
    // still in use. Marked entries wait until the outermost unlock.
    if (m_nLockDepth > 0) {
        return; // a call is running: entries stay until it ends
    }
    std::vector<CDelegateTarget*> gone;
    auto it = m_entries.begin();
    while (it != m_entries.end()) {
        if (it->bRemoved) {
            gone.push_back(it->pTarget);
            // The call object is freed before erase, while the entry still holds its free
            // function.
            it->pDestroy(it->pCall);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    // A target is detached only when no remaining entry names it. For example, two entries for
    // target T, one removed: T stays listed on this delegate.
    for (CDelegateTarget* t : gone) {
        bool stillMember = false;
        for (const SEntry& e : m_entries) {
            stillMember = stillMember || e.pTarget == t;
        }
        if (!stillMember) {
            detachTarget(this, t);
        }
    }
}

// Depth counts every call, including a recursive one that returns false. So each lock() needs its
// own unlock(), or purging stays held back forever.
bool CDelegateBase::lock()
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    bool wasLocked = m_bLocked;
    ++m_nLockDepth;
    m_bLocked = true;
    if (wasLocked) {
        HMI_ASSERT_COMMENT(!m_bLocked, "[CDelegateBase::lock] Recursive locking - DANGER");
        return false;
    }
    return true;
}

void CDelegateBase::unlock()
{
    std::lock_guard<std::recursive_mutex> l(delegateMutex());
    if (m_nLockDepth > 0) {
        --m_nLockDepth;
    }
    // The flag follows the depth, so it clears only when the outermost lock is released. That is
    // also the point where the deferred purge can really erase.
    m_bLocked = m_nLockDepth > 0;
    purgeRemoved();
}

// Walks by index, taking the mutex once per entry and calling visit outside it, so visit may add
// or remove delegates. Entries added during the walk lie beyond the count taken first and are not
// visited. Removals keep indices stable only while lock() is held.
void CDelegateBase::forEachLive(const std::function<void(void*)>& visit)
{
    size_t count;
    {
        std::lock_guard<std::recursive_mutex> l(delegateMutex());
        count = m_entries.size();
    }
    for (size_t i = 0; i < count; ++i) {
        void* pCall = nullptr;
        {
            std::lock_guard<std::recursive_mutex> l(delegateMutex());
            // Stops early if a purge during an earlier visit left fewer entries than counted.
            if (i >= m_entries.size()) {
                break;
            }
            if (!m_entries[i].bRemoved) {
                pCall = m_entries[i].pCall;
            }
        }
        if (pCall != nullptr) {
            visit(pCall);
        }
    }
}
