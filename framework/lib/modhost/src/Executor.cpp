/*
 * Runs each Runnable on its own worker thread, after an optional delay. Under m_mutex, workers
 * move from the running list to the finished list when they are done, and add or close deletes the
 * finished ones, which joins their threads. Once closed, add refuses new work, and close(true),
 * also called by the destructor, waits until nothing is running.
 */
#include "Executor.h"

#include "ExecutorWorker.h"
#include "Runnable.h"

namespace PluginFramework {

Executor::~Executor()
{
    close(true);
}

bool Executor::add(Runnable* runnable, unsigned int delayMs)
{
    if (runnable == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_bClosed) {
        // The executor owns the runnable even when it refuses it, so the runnable is deleted here.
        delete runnable;
        return false;
    }
    ExecutorWorker* worker = new ExecutorWorker(*this, runnable, delayMs);
    // Reaps the workers that finished since the last call, so their threads do not pile up.
    deleteFinishedWorkers();
    HMI_POSITION pos = m_running.addTail(worker);
    // A worker whose thread did not start goes straight to the finished list; deleting it later
    // also deletes its runnable.
    if (!worker->startWorker()) {
        m_running.removeAt(pos);
        m_finished.addTail(worker);
        return false;
    }
    return true;
}

void Executor::close(bool wait)
{
    std::unique_lock<std::mutex> l(m_mutex);
    m_bClosed = true;
    if (wait) {
        // Woken by workerFinished each time a worker leaves the running list.
        m_cond.wait(l, [this] { return m_running.isEmpty(); });
    }
    deleteFinishedWorkers();
}

bool Executor::isClosed() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Reports closed only after every running worker has finished, not merely after close was
    // called.
    return m_bClosed && m_running.isEmpty();
}

void Executor::workerFinished(ExecutorWorker* worker)
{
    std::lock_guard<std::mutex> l(m_mutex);
    HMI_POSITION pos = m_running.find(worker);
    if (pos != nullptr) {
        m_running.removeAt(pos);
    }
    m_finished.addTail(worker);
    m_cond.notify_all();
}

void Executor::deleteFinishedWorkers()
{
    // Each finished worker has left its job; deleting it joins its thread.
    m_finished.deleteAll();
}

} // namespace PluginFramework
