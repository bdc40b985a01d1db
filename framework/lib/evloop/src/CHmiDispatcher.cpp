/*
 * Routes events to member-function listeners keyed by a dispatch value that packs event group and
 * type. Listeners live in per-key lists, with a hash index from (key, object, method) to the list
 * position, so lookups and removals need no list walk. _dispatch delivers to the exact key's list
 * and then to the group's wildcard list; while a list is walked, removals of its key are only
 * recorded and are applied after both walks. Each delivery is timed, and the last end time is left
 * in m_nClockUs for takeClockUs.
 */
#include "CHmiDispatcher.h"

#include "CHmiDispatchInfo.h"
#include "CHmiEvent.h"
#include "CHmiSingleLock.h"
#include "EvLoopCall.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

namespace {
// The two machine words of a member function pointer: address and adjustment.
void methodWords(CHmiDispatcher::TMethod pMethod, void*& pAddress, void*& pAdjust)
{
    void* words[2] = {nullptr, nullptr};
    static_assert(sizeof(pMethod) <= sizeof(words), "member pointer too large");
    memcpy(words, &pMethod, sizeof(pMethod));
    pAddress = words[0];
    pAdjust = words[1];
}

// For this group a repeated registration returns false quietly, without assertion and without
// cancelling a pending removal.
const unsigned short kDuplicateExemptGroup = 0x92ED;

// Every delivery is timed against this limit in seconds, as by CHmiProfTime.
const double kDelegateLimit = 0.02;

// The report of a delivery that took longer than the limit: the same line as
// a CHmiProfTime labelled "delegate <object>-><method>:<adjustment>" prints.
// The label is formatted here, for slow deliveries only.
__attribute__((noinline, cold)) void reportSlowDelegate(void* pTarget, CHmiDispatcher::TMethod fn, double dSeconds)
{
    void* pAddress = nullptr;
    void* pAdjust = nullptr;
    methodWords(fn, pAddress, pAdjust);
    // Holds the object address, method address and adjustment; snprintf cuts a longer text at 63
    // characters.
    char label[64];
    snprintf(label, sizeof label, "delegate %p->%p:%p", pTarget, pAddress, pAdjust);
    printStrF("[PROF] %s: %.3f ms exceeds limit %.3f ms", label, dSeconds * 1e3, kDelegateLimit * 1e3);
}
}

// Orders by dispatch key, then by object address; the method takes no part in the order, and two
// entries equal in key and object are asserted to carry the same method.
bool operator<(const CHmiDispatcher::CHmiDispatcherEntry& l, const CHmiDispatcher::CHmiDispatcherEntry& r)
{
    if (l.m_nDispatchInfo != r.m_nDispatchInfo) {
        return l.m_nDispatchInfo < r.m_nDispatchInfo;
    }
    uintptr_t lo = reinterpret_cast<uintptr_t>(l.m_pObject);
    uintptr_t ro = reinterpret_cast<uintptr_t>(r.m_pObject);
    if (lo != ro) {
        return lo < ro;
    }
    HMI_ASSERT(l.m_pMethod == r.m_pMethod);
    return false;
}

// Mixes the key, the object and both words of the method pointer with the usual hash-combine step:
// add a constant and shifted copies of the running value, then xor.
size_t CHmiDispatcher::SListenerIdHash::operator()(const SListenerId& id) const
{
    void* pAddress = nullptr;
    void* pAdjust = nullptr;
    methodWords(id.pMethod, pAddress, pAdjust);
    size_t h = id.nDispatchInfo;
    for (const void* word : {static_cast<const void*>(id.pObject), static_cast<const void*>(pAddress),
                             static_cast<const void*>(pAdjust)}) {
        h ^= std::hash<const void*>()(word) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return h;
}

CHmiDispatcher::CHmiDispatcher() : m_uActiveDispatcherEntry(0), m_nClockUs(0) {}

// Returns the end time of the last delivery, in microseconds of the monotonic clock, and clears
// it; 0 when nothing was delivered since the last take or dispatch start.
unsigned long long CHmiDispatcher::takeClockUs()
{
    const unsigned long long nUs = m_nClockUs.load(std::memory_order_relaxed);
    m_nClockUs.store(0, std::memory_order_relaxed);
    return nUs;
}

CHmiDispatcher::~CHmiDispatcher()
{
    _removeAllListener();
}

bool CHmiDispatcher::_addListener(void* pObject, TMethod pMethod, unsigned short nEventGroup,
                                  unsigned short nEventType)
{
    CHmiSingleLock lock(m_Lock);
    return _addListener_nolock(pObject, pMethod, nEventGroup, nEventType);
}

// Takes no lock of its own; _addListener calls it under m_Lock. A null object or method, or a key
// of 0, is refused.
bool CHmiDispatcher::_addListener_nolock(void* pObject, TMethod pMethod, unsigned short nEventGroup,
                                         unsigned short nEventType)
{
    unsigned int nDispatchInfo = CHmiDispatchInfo::encode(nEventGroup, nEventType);
    if (!HMI_ASSERT(pObject && pMethod && nDispatchInfo)) {
        HMI_ASSERT_COMMENT(false, "cannot register listener for events %x in dispatcher", nDispatchInfo);
        return false;
    }
    const SListenerId id{nDispatchInfo, pObject, pMethod};
    auto known = m_Index.find(id);
    // An identical listener already exists: either it is awaiting a deferred removal, which is
    // then cancelled so it stays, or this is a real duplicate, which asserts and fails.
    if (known != m_Index.end()) {
        const CHmiDispatcherEntry& e = *known->second;
        if (nEventGroup == kDuplicateExemptGroup) {
            return false;
        }
        auto deferred = m_DeferredRemovals.find(e);
        if (deferred != m_DeferredRemovals.end()) {
            // Removed during the running dispatch: cancel the removal.
            m_DeferredRemovals.erase(deferred);
            return true;
        }
        void* pAddress = nullptr;
        void* pAdjust = nullptr;
        methodWords(pMethod, pAddress, pAdjust);
        HMI_ASSERT_COMMENT(false, "listener %08x@%p:%p already registered", nDispatchInfo, pObject, pAddress);
        dumpBacktrace("ASSERTION FAILED: false");
        return false;
    }
    // The list for the key is created on first use; the new entry's position is what the index
    // stores.
    TEntryList& list = m_Listeners[nDispatchInfo];
    list.push_back(CHmiDispatcherEntry{nDispatchInfo, pObject, pMethod});
    auto pos = std::prev(list.end());
    // If the index cannot grow, the entry just appended is taken back out, and an emptied list
    // with it, so list and index never disagree.
    try {
        m_Index.emplace(id, pos);
    } catch (const std::bad_alloc&) {
        list.erase(pos);
        if (list.empty()) {
            m_Listeners.erase(nDispatchInfo);
        }
        return false;
    }
    return true;
}

// Like adding, takes no lock itself. Removing an unknown listener under a key that has listeners
// still returns true.
bool CHmiDispatcher::_removeListener_nolock(void* pObject, TMethod pMethod, unsigned short nEventGroup,
                                            unsigned short nEventType)
{
    unsigned int nDispatchInfo = CHmiDispatchInfo::encode(nEventGroup, nEventType);
    if (pObject == nullptr || pMethod == nullptr || nDispatchInfo == 0) {
        HMI_ASSERT_COMMENT(false, "unable to remove invalid listener %08x@%p", nDispatchInfo, pObject);
        dumpBacktrace("ASSERTION FAILED: false");
        return false;
    }
    auto it = m_Listeners.find(nDispatchInfo);
    if (it == m_Listeners.end()) {
        HMI_ASSERT_COMMENT(false, "unable to remove non-existent listener %08x@%p", nDispatchInfo, pObject);
        return false;
    }
    if (nDispatchInfo == m_uActiveDispatcherEntry) {
        // The list is being walked: remove it when the dispatch ends.
        m_DeferredRemovals.insert(CHmiDispatcherEntry{nDispatchInfo, pObject, pMethod});
        return true;
    }
    TEntryList& list = it->second;
    auto known = m_Index.find(SListenerId{nDispatchInfo, pObject, pMethod});
    if (known != m_Index.end()) {
        list.erase(known->second);
        m_Index.erase(known);
    }
    // A key with no listeners left is dropped, so lookups of it fail fast.
    if (list.empty()) {
        m_Listeners.erase(it);
    }
    return true;
}

void CHmiDispatcher::_removeAllListener()
{
    CHmiSingleLock lock(m_Lock);
    if (m_uActiveDispatcherEntry != 0) {
        HMI_ASSERT_COMMENT(false, "missing implementation");
        return;
    }
    m_Index.clear();
    m_Listeners.clear();
}

// The empty check skips the set lookup on the usual path, where nothing was removed during a
// dispatch.
bool CHmiDispatcher::isDeferred(const CHmiDispatcherEntry& entry) const
{
    return !m_DeferredRemovals.empty() && m_DeferredRemovals.find(entry) != m_DeferredRemovals.end();
}

void CHmiDispatcher::_dispatch(const CHmiEvent* pEvent)
{
    if (!HMI_ASSERT(nullptr != pEvent)) {
        return;
    }
    // A nested dispatch is asserted against, since only one key at a time can be marked as being
    // walked.
    HMI_ASSERT_COMMENT(m_uActiveDispatcherEntry == 0, "unsupported dispatching recursion?");
    // Cleared so the first delivery of this dispatch reads a fresh start time.
    m_nClockUs.store(0, std::memory_order_relaxed);
    unsigned int nDispatchInfo = pEvent->getDispatchInfo();
    auto it = m_Listeners.find(nDispatchInfo);
    if (it != m_Listeners.end()) {
        m_uActiveDispatcherEntry = nDispatchInfo;
        _delegateEvent(pEvent, it->second);
    }
    // Example: an event of group G and type 5 reaches the listeners of (G, 5) first, then those of
    // (G, wildcard); an event sent with the wildcard type itself is walked once.
    if (CHmiDispatchInfo::decodeType(nDispatchInfo) != DISPATCH_WILDCARD) {
        unsigned int nWildcard = CHmiDispatchInfo::encode(CHmiDispatchInfo::decodeGroup(nDispatchInfo), DISPATCH_WILDCARD);
        it = m_Listeners.find(nWildcard);
        if (it != m_Listeners.end()) {
            m_uActiveDispatcherEntry = nWildcard;
            _delegateEvent(pEvent, it->second);
        }
    }
    // With no key marked as walked, the recorded removals now take effect directly; the set is
    // moved out first, so it is empty while they run and at the next dispatch.
    m_uActiveDispatcherEntry = 0;
    if (!m_DeferredRemovals.empty()) {
        std::set<CHmiDispatcherEntry> deferred;
        deferred.swap(m_DeferredRemovals);
        for (const CHmiDispatcherEntry& e : deferred) {
            _removeListener_nolock(e.m_pObject, e.m_pMethod, CHmiDispatchInfo::decodeGroup(e.m_nDispatchInfo),
                                   CHmiDispatchInfo::decodeType(e.m_nDispatchInfo));
        }
    }
}

void CHmiDispatcher::_delegateEvent(const CHmiEvent* pEvent, TEntryList& list)
{
    unsigned int nDispatchInfo = pEvent->getDispatchInfo();
    // Entries appended during the walk are reached in the same walk; removals
    // of this key are deferred, so the iterator stays valid.
    for (auto i = list.begin(); i != list.end(); ++i) {
        HMI_ASSERT(( ( nDispatchInfo == i->m_nDispatchInfo ) || ( DISPATCH_WILDCARD == CHmiDispatchInfo::decodeType( i->m_nDispatchInfo ))));
        // Entries removed earlier in this walk are skipped, though they stay in the list until it
        // ends.
        if (isDeferred(*i)) {
            continue;
        }
        void* pTarget = i->m_pObject;
        TMethod fn = i->m_pMethod;
        if (!HMI_ASSERT(pTarget && fn)) {
            continue;
        }
        // One clock reading ends a delivery and starts the next one of the
        // same dispatch; the last one is the unit's alive time.
        unsigned long long nStartUs = m_nClockUs.load(std::memory_order_relaxed);
        if (nStartUs == 0) {
            nStartUs = hmi_monotonic_us();
        }
        evlCallMember(pTarget, fn, pEvent);
        const unsigned long long nEndUs = hmi_monotonic_us();
        m_nClockUs.store(nEndUs, std::memory_order_relaxed);
        const double dSeconds = static_cast<double>(nEndUs - nStartUs) / 1e6;
        // Example: with the limit of 0.02 s, a delivery from 1000000 µs to 1025000 µs takes 0.025
        // s and is reported as 25.000 ms exceeding 20.000 ms.
        if (dSeconds > kDelegateLimit) {
            reportSlowDelegate(pTarget, fn, dSeconds);
        }
    }
}

bool CHmiDispatcher::hasListeners(unsigned short nEventGroup, unsigned short nEventType)
{
    CHmiSingleLock lock(m_Lock);
    return _hasListeners_nolock(nEventGroup, nEventType);
}

bool CHmiDispatcher::_hasListeners_nolock(unsigned short nEventGroup, unsigned short nEventType) const
{
    // Only this key's own deferred removals count: during the wildcard walk
    // the set may still hold removals of the exact key walked before it.
    return countLiveListeners(CHmiDispatchInfo::encode(nEventGroup, nEventType)) != 0;
}

unsigned int CHmiDispatcher::getListenerCount(unsigned short nEventGroup, unsigned short nEventType) const
{
    return countLiveListeners(CHmiDispatchInfo::encode(nEventGroup, nEventType));
}

// Counts the entries of a key that are not awaiting removal; example: three entries, one of them
// removed during the running walk, give 2.
unsigned int CHmiDispatcher::countLiveListeners(unsigned int nDispatchInfo) const
{
    auto it = m_Listeners.find(nDispatchInfo);
    if (it == m_Listeners.end()) {
        return 0;
    }
    if (m_DeferredRemovals.empty()) {
        return static_cast<unsigned int>(it->second.size());
    }
    unsigned int n = 0;
    for (const CHmiDispatcherEntry& e : it->second) {
        if (!isDeferred(e)) {
            ++n;
        }
    }
    return n;
}
