/*
 * Runs the timer thread behind CHmiTimer: armed timers sit in m_Pending, ordered by expiry, with
 * m_PendingById indexing them by identifier, and run moves each due entry to m_Fired, ordered by
 * identifier, and pushes a CHmiTimerEvent to the entry's proc unit. On that unit's thread execute
 * runs the callback only while the identifier is still in m_Fired, then drops it, so a kill
 * between firing and delivery suppresses the call. The three containers, m_nLastId and m_bStop are
 * guarded by m_Mutex, and m_Condition wakes the thread for an earlier expiry or a stop.
 */
#include "CHmiTimerSource.h"

#include "CHmiDeadline.h"
#include "CHmiTimerEvent.h"
#include "EvLoopCall.h"
#include "EvLoopTrace.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"
#include "HmiStringUtils.h"
#include "HmiTime.h"
#include "IHmiProcUnit.h"
#include "THmiScopedLock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <string>

QTX_SCOPE(Foundry_CHmiTimer_run, 0);
QTX_SCOPE(Foundry_CHmiTimer_run_statistics, 4);
QTX_SCOPE(Foundry_CHmiTimer_execute, 0);
QTX_SCOPE(Foundry_CHmiTimer_setTimer, 0);
QTX_SCOPE(Foundry_CHmiTimer_updateTimer, 0);
QTX_SCOPE(Foundry_CHmiTimer_killTimer, 0);

namespace {
// Shorter timeouts, 0 included, are raised to this many ms in addEntry and updateEntry.
const unsigned int kMinTimeout = 10;
const unsigned int kStatisticsPeriod = 4999;

// Used only for traces: the first pointer-sized word of the member pointer's bytes, which the
// static_assert keeps within two words.
void* methodAddress(IHmiTimer::TTimerMethod pMethod)
{
    void* words[2] = {nullptr, nullptr};
    static_assert(sizeof(pMethod) <= sizeof(words), "member pointer too large");
    memcpy(words, &pMethod, sizeof(pMethod));
    return words[0];
}

// The absolute monotonic time at which the timer thread wakes for a 32-bit
// expiry, seen at the timers' time nNow. The time left is taken in the order
// of the pending set (an expiry not after nNow is due) and added in 64 bits:
// an expiry more than 2^31 ms ahead is still ahead, not due.
struct timespec deadlineOf(unsigned int nTimeout, unsigned int nNow)
{
    // Example: an expiry of 5000 seen at 4990 leaves 10 ms; an expiry at or before nNow leaves 0
    // ms.
    unsigned long long nLeftMs = nTimeout > nNow ? static_cast<unsigned long long>(nTimeout - nNow) : 0ULL;
    return CHmiDeadline(nLeftMs).asTimespec();
}
}

CHmiTimerSource::CHmiTimerSource(const IHmiTimerClock* pClock)
    : m_Pending(tentry_compare_timeout(), THmiNodeAllocator<tentry>(&m_NodeCache)),
      m_Fired(tentry_compare_id(), THmiNodeAllocator<tentry>(&m_NodeCache)),
      m_PendingById(16, std::hash<int>(), std::equal_to<int>(),
                    TPendingIndex::allocator_type(&m_NodeCache)),
      m_nLastId(0), m_bStop(false), m_pClock(pClock)
{
    int err = pthread_mutex_init(&m_Mutex, nullptr);
    HMI_ASSERT_COMMENT(err == 0, "error intializing mutex: %s", strerror(err));
    err = hmi_cond_init_monotonic(&m_Condition);
    HMI_ASSERT_COMMENT(err == 0, "error intializing condition variable: %s", strerror(err));
}

CHmiTimerSource::~CHmiTimerSource()
{
    // The thread must be stopped before the mutex and condition it waits on are destroyed.
    stopThread();
    int err = pthread_mutex_destroy(&m_Mutex);
    HMI_ASSERT_COMMENT(err == 0, "error destroying mutex: %s", strerror(err));
    err = pthread_cond_destroy(&m_Condition);
    HMI_ASSERT_COMMENT(err == 0, "error destroying condition variable: %s", strerror(err));
}

unsigned long long CHmiTimerSource::clockMs() const
{
    return m_pClock != nullptr ? m_pClock->nowMs() : hmi_monotonic_ms();
}

int CHmiTimerSource::lockMutex()
{
    int err = pthread_mutex_lock(&m_Mutex);
    HMI_ASSERT_COMMENT(0 == err, "unable to lock mutex: %s", strerror(err));
    return err;
}

void CHmiTimerSource::unlockMutex()
{
    int err = pthread_mutex_unlock(&m_Mutex);
    HMI_ASSERT_COMMENT(0 == err, "unable to unlock mutex: %s", strerror(err));
}

void CHmiTimerSource::signal()
{
    int err = pthread_cond_signal(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "unable to signal condition: %s", strerror(err));
}

unsigned int CHmiTimerSource::earliestTimeout() const
{
    // All ones when nothing is pending, so any new expiry below it counts as earlier and wakes the
    // thread.
    return m_Pending.empty() ? 0xFFFFFFFFU : m_Pending.begin()->nTimeout;
}

void CHmiTimerSource::insertPending(const tentry& entry)
{
    // The index stores the set's iterator, so both must be changed together through insertPending
    // and erasePending.
    m_PendingById.emplace(entry.nId, m_Pending.insert(entry));
}

void CHmiTimerSource::erasePending(TPendingSet::iterator it)
{
    // Identifiers can repeat after wrap-around, so the index entry to drop is the one holding this
    // very iterator.
    auto range = m_PendingById.equal_range(it->nId);
    for (auto i = range.first; i != range.second; ++i) {
        if (i->second == it) {
            m_PendingById.erase(i);
            break;
        }
    }
    m_Pending.erase(it);
}

CHmiTimerSource::TPendingSet::iterator CHmiTimerSource::findPending(int nId)
{
    auto range = m_PendingById.equal_range(nId);
    if (range.first == range.second) {
        return m_Pending.end();
    }
    if (std::next(range.first) == range.second) {
        return range.first->second;
    }
    // A repeated identifier (after the wrap-around): the first in expiry order.
    for (auto i = m_Pending.begin(); i != m_Pending.end(); ++i) {
        if (i->nId == nId) {
            return i;
        }
    }
    return m_Pending.end();
}

int CHmiTimerSource::addEntry(IHmiProcUnit* pProcUnit, void* pObject, IHmiTimer::TTimerMethod pMethod,
                              unsigned int nTimeout, unsigned int nRepeat, unsigned short nUserData)
{
    unsigned int now = sysClk();
    tentry entry;
    entry.pProcUnit = pProcUnit;
    entry.pObject = pObject;
    entry.pMethod = pMethod;
    entry.nStartTime = now;
    // Expiry in the timers' 32-bit ms time: at now 1000 a 5 ms request becomes 1010 and a 200 ms
    // request 1200.
    entry.nTimeout = now + (nTimeout < kMinTimeout ? kMinTimeout : nTimeout);
    entry.nRepeat = nRepeat;
    entry.nUserData = nUserData;

    THmiScopedLock<CHmiTimerSource> lock(*this);
    ++m_nLastId;
    // Identifiers stay positive: reaching 0x7FFFFFFF asserts and restarts at 1, so still-armed old
    // timers may share an identifier with new ones.
    if (m_nLastId == 0x7FFFFFFF) {
        HMI_ASSERT_COMMENT(0, "timer id wrap-around occured");
        m_nLastId = 1;
    }
    entry.nId = m_nLastId;
    // Taken before the insert, to compare the new expiry with the wait the thread is already in.
    unsigned int nEarliest = earliestTimeout();
    insertPending(entry);
    QTX_TRACE(Foundry_CHmiTimer_setTimer, "[TIMER] added timer %d for thread %d with callback to %p with timeout %d:%u",
              entry.nId, static_cast<int>(threadGetCurrentID()), methodAddress(pMethod),
              static_cast<int>(entry.nTimeout), entry.nRepeat);
    // Only an expiry earlier than everything pending moves the thread's wake-up; otherwise its
    // current deadline stays right.
    if (entry.nTimeout < nEarliest) {
        signal();
    }
    lock.unlock();
    HMI_ASSERT(entry.nId > 0);
    return entry.nId;
}

void CHmiTimerSource::run()
{
    std::map<std::string, unsigned int> statistics;
    unsigned int nLastStatistics = 0;
    unsigned int nLoops = 0;
    unsigned int nWaits = 0;

    // Locked directly and then adopted, so the scoped lock releases it when run returns; the mutex
    // is given up only inside the condition waits.
    int err = pthread_mutex_lock(&m_Mutex);
    HMI_ASSERT_COMMENT(err == 0, "error locking mutex: %s", strerror(err));
    THmiScopedLock<CHmiTimerSource> lock(*this, THmiScopedLock<CHmiTimerSource>::SAdopt());
    QTX_TRACE(Foundry_CHmiTimer_run, "[TIMER] starting...");
    while (!m_bStop) {
        ++nLoops;
        int cv = 0;
        if (m_Pending.empty()) {
            // Nothing armed: sleep until addEntry, updateEntry or wakeUp signals, then go back to
            // the m_bStop check.
            cv = pthread_cond_wait(&m_Condition, &m_Mutex);
            HMI_ASSERT_COMMENT(cv == 0, "error waiting on condition variable: %s", strerror(cv));
            continue;
        }
        unsigned int now = sysClk();
        while (!m_Pending.empty() && m_Pending.begin()->nTimeout <= now) {
            tentry entry = *m_Pending.begin();
            erasePending(m_Pending.begin());
            // Recorded in m_Fired so execute and rmEntry can tell a delivered event from a killed
            // one.
            m_Fired.insert(entry);

            CHmiTimerEvent* pEvent = CHmiTimerEvent::create();
            CHmiTimerEntry& e = pEvent->m_Entry;
            e.pObject = entry.pObject;
            e.pMethod = entry.pMethod;
            e.nStartTime = entry.nStartTime;
            e.nId = entry.nId;
            // The event carries the time since start, not the absolute expiry: start 1000 and
            // expiry 1500 give 500.
            e.nTimeout = entry.nTimeout - entry.nStartTime;
            e.nRepeat = entry.nRepeat;
            e.nUserData = entry.nUserData;

            int nUnitId = entry.pProcUnit != nullptr ? entry.pProcUnit->getID() : 0;
            THmiString<unsigned short> text;
            text.format("id: %d, nStartTime: %d, nRepeat: %d, pProcUnit %d", entry.nId,
                        static_cast<int>(entry.nStartTime), static_cast<int>(entry.nRepeat), nUnitId);
            // Counts firings per identifier, start, repeat and proc unit for the periodic dump
            // below.
            ++statistics[toAsciiString(text).c_str()];

            QTX_TRACE(Foundry_CHmiTimer_run, "[TIMER] timer %u timed out, sending event to proc unit %d",
                      static_cast<unsigned int>(entry.nId), nUnitId);
            entry.pProcUnit->internalPushRtEvent(pEvent);

            if (entry.nRepeat != 0) {
                // Repeats count from the previous expiry, not from now, so a late wake does not
                // shift later firings; nStartTime is kept, so with start 1000, expiry 1500 and
                // repeat 200 the second event reports 700.
                entry.nTimeout += entry.nRepeat;
                insertPending(entry);
            }
        }
        // Unsigned difference, so it also holds across the 32-bit wrap of now; the first dump
        // comes once now passes 4999.
        if (now - nLastStatistics > kStatisticsPeriod) {
            QTX_TRACE(Foundry_CHmiTimer_run, "timer statistics for absTime: %dms (%d loop entries) (%d wait entries)",
                      static_cast<int>(now), static_cast<int>(nLoops), static_cast<int>(nWaits));
            for (const auto& item : statistics) {
                if (item.second != 0) {
                    QTX_TRACE(Foundry_CHmiTimer_run, "[TimerEvent] %s: %u", item.first.c_str(), item.second);
                }
            }
            statistics.clear();
            nLoops = 0;
            nWaits = 0;
            nLastStatistics = now;
        }
        if (m_Pending.empty()) {
            // Every entry may have been one-shot and fired; then the wait has no deadline.
            cv = pthread_cond_wait(&m_Condition, &m_Mutex);
            HMI_ASSERT_COMMENT(cv == 0, "error waiting on condition variable: %s", strerror(cv));
        } else {
            ++nWaits;
            // Wakes at the earliest expiry, or sooner on a signal; either way the loop runs again
            // and fires whatever is due.
            struct timespec deadline = deadlineOf(m_Pending.begin()->nTimeout, sysClk());
            cv = hmi_cond_wait_until(&m_Condition, &m_Mutex, &deadline);
            HMI_ASSERT_COMMENT(cv == ETIMEDOUT || cv == 0, "error waiting on condition variable: %s", strerror(cv));
        }
    }
    QTX_TRACE(Foundry_CHmiTimer_run, "[TIMER] exit timer thread");
}

bool CHmiTimerSource::onStop(bool)
{
    THmiScopedLock<CHmiTimerSource> lock(*this);
    // Set under the lock; run checks it only at the top of its loop, after a wait has returned.
    m_bStop = true;
    return true;
}

void CHmiTimerSource::wakeUp()
{
    THmiScopedLock<CHmiTimerSource> lock(*this);
    signal();
}

void CHmiTimerSource::execute(const CHmiTimerEvent* pTimerEvent)
{
    const CHmiTimerEntry& e = pTimerEvent->m_Entry;
    tentry key;
    // m_Fired is ordered by identifier, so a zeroed key with only nId set finds the entry.
    memset(&key, 0, sizeof key);
    key.nId = e.nId;

    bool bFired = false;
    {
        THmiScopedLock<CHmiTimerSource> lock(*this);
        bFired = m_Fired.find(key) != m_Fired.end();
    }

    // The lock is not held during the callback, so the callback may itself set, update or kill
    // timers on this source.
    if (bFired) {
        void* pTarget = e.pObject;
        IHmiTimer::TTimerMethod fn = e.pMethod;
        QTX_TRACE(Foundry_CHmiTimer_execute, "[TIMER] timer %d: execute callback %p in thread %d", e.nId,
                  methodAddress(fn), static_cast<int>(threadGetCurrentID()));
        if (HMI_ASSERT(pTarget && fn)) {
            evlCallMember(pTarget, fn, static_cast<unsigned int>(e.nId), e.nStartTime, e.nUserData);
        }
    } else {
        QTX_TRACE(Foundry_CHmiTimer_execute, "[TIMER] _internalTimerEvent() skipped execution of killed timer %d",
                  e.nId);
    }

    // Removed after the call in either case; a kill during the callback has already erased it.
    THmiScopedLock<CHmiTimerSource> lock(*this);
    auto it = m_Fired.find(key);
    if (it != m_Fired.end()) {
        m_Fired.erase(it);
    }
}

bool CHmiTimerSource::rmEntry(int nId, void* pObject, IHmiTimer::TTimerMethod pMethod)
{
    bool bRet = false;
    THmiScopedLock<CHmiTimerSource> lock(*this);
    auto i = findPending(nId);
    if (i != m_Pending.end()) {
        // A null object or method matches anything; a mismatch is reported, but the timer is still
        // removed.
        bool bObjectOk = HMI_ASSERT_COMMENT((pObject == 0) || (i->pObject == pObject),
                                            "Inconsistent object argument while killing timer %d: %p != %p", nId,
                                            pObject, i->pObject);
        bool bMethodOk = HMI_ASSERT_COMMENT((pMethod == 0) || (i->pMethod == pMethod),
                                            "Inconsistent callback while killing timer %d: %p != %p", nId,
                                            methodAddress(pMethod), methodAddress(i->pMethod));
        if (!bObjectOk || !bMethodOk) {
            HMI_ASSERT_COMMENT(false, "Inconsistent argument(s) while killing timer %d!", nId);
            dumpBacktrace("ASSERTION FAILED: false");
        }
        erasePending(i);
        bRet = true;
    }
    tentry key;
    memset(&key, 0, sizeof key);
    key.nId = nId;
    // Dropping a fired entry makes execute skip its callback, and this counts as a successful
    // kill.
    if (m_Fired.erase(key) > 0) {
        bRet = true;
    }
    size_t nPending = m_Pending.size();
    lock.unlock();
    QTX_TRACE(Foundry_CHmiTimer_killTimer, "[TIMER] killing timer %d %s, amount of timers after kill %zu", nId,
              bRet ? "succeeded" : "failed", nPending);
    return bRet;
}

bool CHmiTimerSource::updateEntry(int nId, unsigned int nTimeout)
{
    if (nTimeout < kMinTimeout) {
        nTimeout = kMinTimeout;
    }
    // The new expiry counts from now, not from the original start; nStartTime is kept.
    unsigned int nExpiry = sysClk() + nTimeout;
    bool bRet = false;
    THmiScopedLock<CHmiTimerSource> lock(*this);
    // Taken before the move: if the updated timer was the earliest and moves later, there is no
    // signal, and the thread wakes at the old deadline, finds nothing due and waits again.
    unsigned int nEarliest = earliestTimeout();
    auto i = findPending(nId);
    if (i != m_Pending.end()) {
        tentry entry = *i;
        erasePending(i);
        entry.nTimeout = nExpiry;
        insertPending(entry);
        QTX_TRACE(Foundry_CHmiTimer_updateTimer, "[TIMER] updated active timer %d with timeout %d", nId,
                  static_cast<int>(nExpiry));
        bRet = true;
    }
    // A timer that fired but whose event has not yet been executed is armed again from its m_Fired
    // copy; the m_Fired entry stays until execute removes it.
    if (!bRet) {
        tentry key;
        memset(&key, 0, sizeof key);
        key.nId = nId;
        auto f = m_Fired.find(key);
        if (f != m_Fired.end()) {
            tentry entry = *f;
            entry.nTimeout = nExpiry;
            insertPending(entry);
            QTX_TRACE(Foundry_CHmiTimer_updateTimer, "[TIMER] updated timer %d with timeout %d", nId,
                      static_cast<int>(nExpiry));
            bRet = true;
        }
    }
    if (bRet && nExpiry < nEarliest) {
        signal();
    }
    lock.unlock();
    if (!bRet) {
        QTX_TRACE(Foundry_CHmiTimer_updateTimer, "[TIMER] updating timer %d with timeout %d failed", nId,
                  static_cast<int>(nExpiry));
    }
    return bRet;
}
