/*
 * Runs an object's init, run and exit on its own POSIX thread and tracks its state. startThread
 * creates the thread on threadEntry, which calls threadMain. threadMain publishes the init result
 * through m_startMutex and m_startCond, calls run only after a successful init, always calls exit
 * and clears m_bRunning last. m_lock guards m_bRunning and m_nTid, and m_bJoinable marks a created
 * thread not yet joined, so stopThread, join, the destructor and the next startThread reap it. The
 * thread-local t_pCurrent links each thread to its object.
 */
#include "COSThread.h"
#include "CHmiSingleLock.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {
thread_local COSThread* t_pCurrent = nullptr;

// The thread object of a thread that was not started through COSThread.
class CAdoptedThread : public COSThread {
};
// Owns the object made for a foreign thread; it is destroyed when that thread exits.
thread_local std::unique_ptr<CAdoptedThread> t_pAdopted;
}

COSThread::COSThread() : m_thread()
{
    m_szName[0] = '\0';
    pthread_mutex_init(&m_startMutex, nullptr);
    pthread_cond_init(&m_startCond, nullptr);
}

COSThread::~COSThread()
{
    // An owner must stop the thread before destroying the object; joining here
    // keeps a forgotten thread from running on a dead object.
    if (m_bJoinable && !isCurrentThread()) {
        HMI_ASSERT_COMMENT(!isRunning(), "thread %s destroyed while running", m_szName);
        pthread_join(m_thread, nullptr);
    }
    pthread_cond_destroy(&m_startCond);
    pthread_mutex_destroy(&m_startMutex);
}

bool COSThread::onStop(bool)
{
    return true;
}

bool COSThread::isRunning() const
{
    CHmiSingleLock lock(m_lock);
    return m_bRunning;
}

bool COSThread::isCurrentThread() const
{
    return t_pCurrent == this;
}

COSThread* COSThread::getCurrentThreadObj()
{
    if (t_pCurrent == nullptr) {
        t_pAdopted.reset(new CAdoptedThread());
        t_pCurrent = t_pAdopted.get();
    }
    return t_pCurrent;
}

void* COSThread::threadEntry(void* arg)
{
    static_cast<COSThread*>(arg)->threadMain();
    return nullptr;
}

void COSThread::threadMain()
{
    // Set first so isCurrentThread is already true inside init, run and exit.
    t_pCurrent = this;
    hmi_thread_set_name(m_szName);
    {
        CHmiSingleLock lock(m_lock);
        m_nTid = hmi_thread_id();
    }
    bool ok = init();
    pthread_mutex_lock(&m_startMutex);
    // 1 means init succeeded and -1 that it failed; startThread keeps waiting while the value is
    // 0.
    m_iInitState = ok ? 1 : -1;
    pthread_cond_broadcast(&m_startCond);
    pthread_mutex_unlock(&m_startMutex);
    if (ok) {
        run();
    }
    exit();
    // m_bRunning is cleared only after exit returns, so isRunning stays true until the thread's
    // work is done.
    CHmiSingleLock lock(m_lock);
    m_bRunning = false;
}

bool COSThread::startThread(const char* name, unsigned int stackSize, int priority, bool bWaitForInit)
{
    {
        CHmiSingleLock lock(m_lock);
        if (m_bRunning) {
            return false;
        }
    }
    // Reap a previous run before starting again.
    if (m_bJoinable) {
        pthread_join(m_thread, nullptr);
        m_bJoinable = false;
    }
    snprintf(m_szName, sizeof m_szName, "%s", name != nullptr ? name : "");
    m_iInitState = 0;
    m_bWaitForInit = bWaitForInit;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        const size_t minSize = static_cast<size_t>(PTHREAD_STACK_MIN); // a long on some targets
        // A nonzero stack size below PTHREAD_STACK_MIN is raised to it; zero keeps the default.
        const size_t size = stackSize < minSize ? minSize : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    m_bRealtime = hmi_thread_attr_priority(&attr, priority);
    {
        CHmiSingleLock lock(m_lock);
        // Set before the thread is created, so a second startThread already fails and isRunning is
        // true from the start; a failed create resets it.
        m_bRunning = true;
    }
    int rc = pthread_create(&m_thread, &attr, &COSThread::threadEntry, this);
    if (rc != 0 && m_bRealtime) {
        // Not permitted to use the real-time policy: run with default scheduling.
        pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
        m_bRealtime = false;
        rc = pthread_create(&m_thread, &attr, &COSThread::threadEntry, this);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        CHmiSingleLock lock(m_lock);
        m_bRunning = false;
        return false;
    }
    m_bJoinable = true;
    if (!bWaitForInit) {
        return true;
    }
    pthread_mutex_lock(&m_startMutex);
    // The loop guards against spurious wake-ups; after a failed init the thread still runs exit
    // and must be joined.
    while (m_iInitState == 0) {
        pthread_cond_wait(&m_startCond, &m_startMutex);
    }
    bool ok = m_iInitState > 0;
    pthread_mutex_unlock(&m_startMutex);
    return ok;
}

bool COSThread::stopThread(bool bSendKill)
{
    if (!m_bJoinable) {
        return true;
    }
    // A thread cannot join itself, so it only asks itself to stop and returns false.
    if (isCurrentThread()) {
        onStop(bSendKill);
        wakeUp();
        return false;
    }
    if (isRunning()) {
        onStop(bSendKill);
        wakeUp();
    }
    return join();
}

bool COSThread::join()
{
    if (!m_bJoinable || isCurrentThread()) {
        return false;
    }
    int rc = pthread_join(m_thread, nullptr);
    // Cleared even when the join fails, so the thread is never joined twice.
    m_bJoinable = false;
    return rc == 0;
}
