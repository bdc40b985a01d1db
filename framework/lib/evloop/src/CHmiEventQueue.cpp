#include "CHmiEventQueue.h"

#include "CHmiEvent.h"
#include "EvLoopTrace.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"
#include "HmiTime.h"

#include <cerrno>
#include <cstring>

QTX_SCOPE(EvLoop_EventQueue_externalWakeup, 0);

CHmiEventQueue::CHmiEventQueue() : m_numPendingExternalWakeup(0)
{
    int err = pthread_mutex_init(&m_Mutex, nullptr);
    HMI_ASSERT_COMMENT(0 == err, "mutex initialization failed: %s", strerror(err));
    err = hmi_cond_init_monotonic(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "error intializing condition variable: %s", strerror(err));
}

CHmiEventQueue::~CHmiEventQueue()
{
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

bool CHmiEventQueue::pushTo(std::deque<CHmiEvent*>& queue, CHmiEvent* pEvent)
{
    if (pEvent == nullptr) {
        return false;
    }
    pEvent->setTimestamp(getSysTime());
    lockMutex();
    queue.push_back(pEvent);
    int err = pthread_cond_signal(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "error signaling condition change: %s", strerror(err));
    unlockMutex();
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

CHmiEvent* CHmiEventQueue::pop(bool bWait)
{
    lockMutex();
    CHmiEvent* pEvent = nullptr;
    for (;;) {
        bool bWakeup = false;
        pEvent = select(bWakeup);
        if (pEvent != nullptr || bWakeup || !bWait) {
            break;
        }
        int err = pthread_cond_wait(&m_Condition, &m_Mutex);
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
    for (;;) {
        bool bWakeup = false;
        pEvent = select(bWakeup);
        if (pEvent != nullptr || bWakeup) {
            break;
        }
        err = hmi_cond_timedwait_ms(&m_Condition, &m_Mutex, nRemainingMs);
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
    int err = pthread_cond_signal(&m_Condition);
    HMI_ASSERT_COMMENT(0 == err, "error signaling condition change: %s", strerror(err));
    int nPending = m_numPendingExternalWakeup;
    unlockMutex();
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
