#include "CHmiEventQueue.h"

#include "CHmiEvent.h"
#include "EvLoopTrace.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"
#include "HmiTime.h"

#include <cerrno>
#include <cstring>

QTX_SCOPE(EvLoop_EventQueue_externalWakeup, 0);

namespace {
// The wake-ups a thread holds back (see CDeferredSignals). A queue appears at
// most once; when the list is full, further wake-ups are sent at once.
struct SDeferredSignals {
    int nDepth;
    unsigned int nQueues;
    CHmiEventQueue* pQueues[16];
};
thread_local SDeferredSignals t_Deferred = {0, 0, {}};

// Rounds of the watch before a pop waits on its condition. A round is one
// spin hint, some 10 to 40 ns. The length adapts: a watch that saw a push
// doubles it (up to about 20 us), one that saw nothing halves it (down to
// well under a microsecond). When the peer runs on the same processor no
// watch can succeed and they stay short; every kProbePeriod-th short watch
// tries the longest again, as the peer may have moved.
const unsigned int kWatchMin = 32;
const unsigned int kWatchMax = 1024;
const unsigned int kProbePeriod = 128;
}

CHmiEventQueue::CDeferredSignals::CDeferredSignals()
{
    ++t_Deferred.nDepth;
}

CHmiEventQueue::CDeferredSignals::~CDeferredSignals()
{
    if (--t_Deferred.nDepth != 0) {
        return;
    }
    while (t_Deferred.nQueues != 0) {
        CHmiEventQueue* pQueue = t_Deferred.pQueues[--t_Deferred.nQueues];
        pQueue->sendDeferredSignal();
    }
}

CHmiEventQueue::CHmiEventQueue()
    : m_numPendingExternalWakeup(0), m_nWaiting(0), m_nDeferredSignals(0), m_nPosted(0),
      m_nWatchRounds(kWatchMax), m_nWatchProbe(0)
{
    // The unit and its senders take the mutex for a few instructions each,
    // at the event rate: a short spin beats sleeping on it.
    int err = hmi_mutex_init_short(&m_Mutex);
    HMI_ASSERT_COMMENT(0 == err, "mutex initialization failed: %s", strerror(err));
    err = hmi_cond_init_monotonic(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "error intializing condition variable: %s", strerror(err));
}

CHmiEventQueue::~CHmiEventQueue()
{
    // A pusher that held back its wake-up may not have sent it yet.
    while (m_nDeferredSignals.load(std::memory_order_acquire) != 0) {
        hmi_thread_yield();
    }
    int err = pthread_mutex_destroy(&m_Mutex);
    HMI_ASSERT_COMMENT(0 == err, "mutex destruction failed: %s", strerror(err));
    err = pthread_cond_destroy(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "error destroying condition variable: %s", strerror(err));
}

int CHmiEventQueue::lockMutex()
{
    int err = pthread_mutex_lock(&m_Mutex);
    HMI_ASSERT_COMMENT(0 == err, "error locking mutex: %s", strerror(err));
    return err;
}

void CHmiEventQueue::unlockMutex()
{
    int err = pthread_mutex_unlock(&m_Mutex);
    HMI_ASSERT_COMMENT(0 == err, "error unlocking mutex: %s", strerror(err));
}

void CHmiEventQueue::signalCondition()
{
    int err = pthread_cond_signal(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "error signaling condition change: %s", strerror(err));
}

void CHmiEventQueue::sendDeferredSignal()
{
    signalCondition();
    m_nDeferredSignals.fetch_sub(1, std::memory_order_release);
}

void CHmiEventQueue::unlockAndWake()
{
    if (m_nWaiting == 0) {
        unlockMutex();
        return;
    }
    SDeferredSignals& deferred = t_Deferred;
    if (deferred.nDepth != 0) {
        for (unsigned int i = 0; i < deferred.nQueues; ++i) {
            if (deferred.pQueues[i] == this) {
                unlockMutex(); // one wake-up is already on its way
                return;
            }
        }
        if (deferred.nQueues < sizeof deferred.pQueues / sizeof deferred.pQueues[0]) {
            // Counted before the unlock: whoever empties and destroys the
            // queue after this push waits for the signal.
            m_nDeferredSignals.fetch_add(1, std::memory_order_relaxed);
            deferred.pQueues[deferred.nQueues++] = this;
            unlockMutex();
            return;
        }
    }
    unlockMutex();
    signalCondition();
}

bool CHmiEventQueue::pushTo(std::deque<CHmiEvent*>& queue, CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return false;
    }
    pEvent->setTimestamp(getSysTime());
    lockMutex();
    queue.push_back(pEvent);
    m_nPosted.store(m_nPosted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    unlockAndWake();
    return true;
}

bool CHmiEventQueue::push(CHmiEvent* pEvent)
{
    return pushTo(m_Normal, pEvent);
}

bool CHmiEventQueue::push_interaction(CHmiEvent* pEvent)
{
    return pushTo(m_Interaction, pEvent);
}

bool CHmiEventQueue::push_realtime(CHmiEvent* pEvent)
{
    return pushTo(m_Realtime, pEvent);
}

CHmiEvent* CHmiEventQueue::select(bool& bWakeup)
{
    bWakeup = false;
    std::deque<CHmiEvent*>* pQueue = nullptr;
    if (!m_Realtime.empty()) {
        pQueue = &m_Realtime;
    } else if (!m_Interaction.empty()) {
        pQueue = &m_Interaction;
    } else if (!m_Normal.empty()) {
        pQueue = &m_Normal;
    }
    if (pQueue != nullptr) {
        CHmiEvent* pEvent = pQueue->front();
        pQueue->pop_front();
        return pEvent;
    }
    if (m_numPendingExternalWakeup != 0) {
        HMI_ASSERT(m_numPendingExternalWakeup > 0);
        QTX_TRACE(EvLoop_EventQueue_externalWakeup, "EventQueue pop return on externalWakeup %d\n",
                  m_numPendingExternalWakeup);
        m_numPendingExternalWakeup = 0;
        bWakeup = true;
    }
    return nullptr;
}

void CHmiEventQueue::watchBeforeWait()
{
    unsigned int nRounds = m_nWatchRounds;
    if (nRounds == kWatchMin && ++m_nWatchProbe % kProbePeriod == 0) {
        nRounds = kWatchMax;
    }
    const unsigned int nSeen = m_nPosted.load(std::memory_order_relaxed);
    unlockMutex();
    bool bPosted = false;
    for (unsigned int i = 0; i < nRounds && !bPosted; ++i) {
        hmi_cpu_relax();
        bPosted = m_nPosted.load(std::memory_order_acquire) != nSeen;
    }
    lockMutex();
    if (bPosted) {
        m_nWatchRounds = nRounds < kWatchMax ? nRounds * 2 : kWatchMax;
    } else {
        m_nWatchRounds = m_nWatchRounds > kWatchMin ? m_nWatchRounds / 2 : kWatchMin;
    }
}

CHmiEvent* CHmiEventQueue::pop(bool bWait)
{
    lockMutex();
    CHmiEvent* pEvent = nullptr;
    bool bWatched = !hmi_cpu_multi();
    for (;;) {
        bool bWakeup = false;
        pEvent = select(bWakeup);
        if (pEvent != nullptr || bWakeup || !bWait) {
            break;
        }
        if (!bWatched) {
            bWatched = true;
            watchBeforeWait();
            continue;
        }
        ++m_nWaiting;
        int err = pthread_cond_wait(&m_Condition, &m_Mutex);
        --m_nWaiting;
        HMI_ASSERT_COMMENT(0 == err, "error waiting on condition: %s", strerror(err));
    }
    unlockMutex();
    return pEvent;
}

CHmiEvent* CHmiEventQueue::pop(unsigned int nTimeoutMs)
{
    // The time-out holds for the first wait; after any wake-up the remaining
    // time is 0, so a wake-up without an event ends the call.
    unsigned int nRemainingMs = nTimeoutMs;
    int err = pthread_mutex_lock(&m_Mutex);
    if (err == ETIMEDOUT) {
        return nullptr;
    }
    HMI_ASSERT_COMMENT(0 == err, "error locking mutex: %s", strerror(err));
    CHmiEvent* pEvent = nullptr;
    // The watch takes microseconds of the milliseconds given; a pop that may
    // not wait at all does not watch.
    bool bWatched = nTimeoutMs == 0 || !hmi_cpu_multi();
    for (;;) {
        bool bWakeup = false;
        pEvent = select(bWakeup);
        if (pEvent != nullptr || bWakeup) {
            break;
        }
        if (!bWatched) {
            bWatched = true;
            watchBeforeWait();
            continue;
        }
        ++m_nWaiting;
        err = hmi_cond_timedwait_ms(&m_Condition, &m_Mutex, nRemainingMs);
        --m_nWaiting;
        if (err == ETIMEDOUT) {
            unlockMutex();
            return nullptr;
        }
        HMI_ASSERT_COMMENT(0 == err, "error waiting on condition: %s", strerror(err));
        nRemainingMs = 0;
    }
    unlockMutex();
    return pEvent;
}

void CHmiEventQueue::externalWakeup()
{
    lockMutex();
    ++m_numPendingExternalWakeup;
    m_nPosted.store(m_nPosted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    int nPending = m_numPendingExternalWakeup;
    const bool bWake = m_nWaiting != 0;
    unlockMutex();
    if (bWake) {
        signalCondition();
    }
    QTX_TRACE(EvLoop_EventQueue_externalWakeup, "EventQueue externalWakeup %d\n", nPending);
}

unsigned int CHmiEventQueue::getSize()
{
    lockMutex();
    unsigned int n = static_cast<unsigned int>(m_Normal.size() + m_Interaction.size() + m_Realtime.size());
    unlockMutex();
    return n;
}

SQueueSize CHmiEventQueue::getSizeDetailed()
{
    SQueueSize size;
    lockMutex();
    size.nPriority = static_cast<unsigned int>(m_Interaction.size() + m_Realtime.size());
    size.nTotal = size.nPriority + static_cast<unsigned int>(m_Normal.size());
    unlockMutex();
    return size;
}
