#ifndef CHMI_TIMER_SOURCE_H
#define CHMI_TIMER_SOURCE_H
// CHmiTimerSource: the process-wide timer thread ("Timer").
//
// It keeps every pending timer ordered by its expiry, sleeps until the
// earliest one and, for each expired timer, pushes a CHmiTimerEvent into the
// realtime queue of the owning unit. A timer whose event is on its way is in
// the fired set until the unit has handled the event (execute); killing it
// there makes the unit skip the call. Periodic timers re-arm from their
// previous expiry, so they do not drift. Times are 32-bit millisecond values
// of the source's clock (getSysClk unless it was given one, IHmiTimerClock.h).
//
// An index from identifier to pending entry, kept alongside the pending set,
// makes kill and update logarithmic. Identifiers repeat only after the
// wrap-around; for a repeated identifier the first entry in expiry order is
// found by walking the pending set.
#include "COSThread.h"
#include "IHmiTimer.h"
#include "IHmiTimerClock.h"
#include "THmiNodeAllocator.h"

#include <pthread.h>
#include <functional>
#include <set>
#include <unordered_map>

class CHmiTimerEvent;
class IHmiProcUnit;

class CHmiTimerSource : public COSThread {
public:
    struct tentry {
        IHmiProcUnit* pProcUnit;
        void* pObject;
        IHmiTimer::TTimerMethod pMethod;
        unsigned int nStartTime;
        unsigned int nTimeout; // absolute expiry
        unsigned int nRepeat;  // period, 0 for a one-shot timer
        int nId;
        unsigned short nUserData;
    };
    struct tentry_compare_timeout {
        bool operator()(const tentry& l, const tentry& r) const { return l.nTimeout < r.nTimeout; }
    };
    struct tentry_compare_id {
        bool operator()(const tentry& l, const tentry& r) const { return l.nId < r.nId; }
    };

    // The sets' nodes come from the source's node cache: arming and killing
    // timers reuses the nodes of earlier ones instead of allocating.
    typedef std::multiset<tentry, tentry_compare_timeout, THmiNodeAllocator<tentry>> TPendingSet;
    typedef std::multiset<tentry, tentry_compare_id, THmiNodeAllocator<tentry>> TFiredSet;

    // Without a clock the source runs on the system's monotonic clock.
    explicit CHmiTimerSource(const IHmiTimerClock* pClock = nullptr);
    ~CHmiTimerSource() override;

    int addEntry(IHmiProcUnit* pProcUnit, void* pObject, IHmiTimer::TTimerMethod pMethod, unsigned int nTimeout,
                 unsigned int nRepeat, unsigned short nUserData);
    bool updateEntry(int nId, unsigned int nTimeout);
    bool rmEntry(int nId, void* pObject, IHmiTimer::TTimerMethod pMethod);
    // Runs the callback of a timer event on the owning unit's thread.
    void execute(const CHmiTimerEvent* pTimerEvent);
    void print_active() {}

protected:
    bool init() override { return true; }
    void run() override;
    bool onStop(bool bSendKill) override;
    void exit() override {}
    // Interrupts the timer thread's wait so that it sees the stop request.
    void wakeUp() override;

    // The clock's milliseconds, and their low 32 bits (the timers' times).
    unsigned long long clockMs() const;
    unsigned int sysClk() const { return static_cast<unsigned int>(clockMs()); }
    int lockMutex();
    void unlockMutex();
    // m_Mutex as a lockable for THmiScopedLock (failures reported by the two above).
    void lock() { lockMutex(); }
    void unlock() { unlockMutex(); }
    template <typename>
    friend class THmiScopedLock;
    void signal();
    unsigned int earliestTimeout() const;
    // Changes of the pending set; they keep m_PendingById in step.
    void insertPending(const tentry& entry);
    void erasePending(TPendingSet::iterator it);
    // The first pending entry with nId in expiry order, or end().
    TPendingSet::iterator findPending(int nId);

    // Nodes of the three containers below (declared first: it outlives them).
    CHmiNodeCache m_NodeCache;
    TPendingSet m_Pending;
    TFiredSet m_Fired;
    // Every pending entry by its identifier.
    typedef std::unordered_multimap<int, TPendingSet::iterator, std::hash<int>, std::equal_to<int>,
                                    THmiNodeAllocator<std::pair<const int, TPendingSet::iterator>>>
        TPendingIndex;
    TPendingIndex m_PendingById;
    int m_nLastId;
    bool m_bStop;
    // Null: the system's monotonic clock.
    const IHmiTimerClock* m_pClock;
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
};

#endif
