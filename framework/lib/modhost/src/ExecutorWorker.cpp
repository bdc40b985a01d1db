/*
 * Owns one Runnable and runs it on its own thread, after an optional delay in milliseconds, then
 * reports itself finished to its Executor, which deletes it later.
 */
#include "ExecutorWorker.h"

#include "Executor.h"
#include "HmiTime.h"

namespace PluginFramework {

ExecutorWorker::ExecutorWorker(Executor& executor, Runnable* runnable, unsigned int delayMs)
    : m_rExecutor(executor), m_pRunnable(runnable), m_nDelayMs(delayMs)
{
}

ExecutorWorker::~ExecutorWorker()
{
    // Joins first so the thread has left run before the runnable is deleted; after a normal run
    // m_pRunnable is already null.
    join();
    delete m_pRunnable;
}

bool ExecutorWorker::startWorker()
{
    return startThread("PluginExecutor", 0, 0, false);
}

void ExecutorWorker::run()
{
    if (m_nDelayMs != 0) {
        threadSleep(m_nDelayMs);
    }
    m_pRunnable->run();
    // The runnable is freed before workerFinished because after that call the executor may delete
    // this worker at any time.
    delete m_pRunnable;
    m_pRunnable = nullptr;
    m_rExecutor.workerFinished(this);
}

} // namespace PluginFramework
