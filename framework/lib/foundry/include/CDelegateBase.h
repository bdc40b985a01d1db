#ifndef CDELEGATE_BASE_H
#define CDELEGATE_BASE_H
// CDelegateBase: bookkeeping of a delegate (a list of registered calls).
//
// Entries keep registration order. Removing an entry while the delegate is
// being called only marks it removed (it is skipped and purged when the call
// ends); otherwise it is erased at once. lock()/unlock() bracket a call; a
// call while one is running (recursion) reports the non-fatal assertion
// "!m_bLocked" with "[CDelegateBase::lock] Recursive locking - DANGER" and
// goes on. __isMember(target) tells whether a live (not removed) entry names
// the target. Membership changes are thread-safe; calling a delegate from
// several threads at once is not supported.
#include "CDelegateTarget.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

class CDelegateBase {
public:
    CDelegateBase() {}
    CDelegateBase(const CDelegateBase&) = delete;
    CDelegateBase& operator=(const CDelegateBase&) = delete;
    virtual ~CDelegateBase();

    bool __isMember(const CDelegateTarget* pTarget) const;
    // Live entries.
    size_t getCount() const;
    bool isLocked() const;
    void removeAll();
    // Removes every entry of the target; true when one was live.
    bool removeTarget(const CDelegateTarget* pTarget);

protected:
    // A registered call: the target, an identity of object and method (for
    // removal and duplicate checks) and the type-erased call.
    struct SMethodKey {
        const void* pObject;
        unsigned char method[2 * sizeof(void*)];
        bool operator==(const SMethodKey& o) const
        {
            return pObject == o.pObject && memcmp(method, o.method, sizeof method) == 0;
        }
    };
    template <typename M>
    static SMethodKey makeKey(const void* pObject, M pMethod)
    {
        static_assert(sizeof(M) <= 2 * sizeof(void*), "member pointer too large");
        SMethodKey k;
        k.pObject = pObject;
        memset(k.method, 0, sizeof k.method);
        memcpy(k.method, &pMethod, sizeof(M));
        return k;
    }

    // Adds an entry; false (nothing added) when the same call is registered.
    bool addEntry(CDelegateTarget* pTarget, const SMethodKey& key, void* pCall, void (*pDestroy)(void*));
    bool removeEntry(const SMethodKey& key);

    bool lock();
    void unlock();
    // Visits the live entries present when the call started, in order.
    // 'visit' gets the stored call pointer.
    void forEachLive(const std::function<void(void*)>& visit);

private:
    friend class CDelegateTarget;
    struct SEntry {
        CDelegateTarget* pTarget;
        SMethodKey key;
        void* pCall;
        void (*pDestroy)(void*);
        bool bRemoved;
    };
    void targetDestroyed(CDelegateTarget* pTarget);
    void purgeRemoved();
    static void detachTarget(CDelegateBase* self, CDelegateTarget* pTarget);

    std::vector<SEntry> m_entries;
    int m_nLockDepth = 0;
    bool m_bLocked = false;
};

#endif
