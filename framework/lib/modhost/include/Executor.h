#ifndef PLUGINFRAMEWORK_EXECUTOR_H
#define PLUGINFRAMEWORK_EXECUTOR_H
// The plugin manager's executor: one worker thread per job, each joined when
// the finished worker is deleted.
#include "THmiList.h"

#include <condition_variable>
#include <mutex>

namespace PluginFramework {

class ExecutorWorker;
class Runnable;

class Executor {
public:
    Executor() = default;
    // Closes and waits for the running workers.
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs 'runnable' (owned from now on, also when refused) on a new worker
    // after 'delayMs'. False for a null runnable, a closed executor or a
    // thread that could not be started.
    bool add(Runnable* runnable, unsigned int delayMs);
    // Refuses new jobs; with 'wait' it returns only when no worker runs.
    void close(bool wait);
    // Closed and no worker running.
    bool isClosed() const;

    // Called by a worker on its own thread when its job is done.
    void workerFinished(ExecutorWorker* worker);

private:
    void deleteFinishedWorkers(); // m_mutex held

    bool m_bClosed = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    THmiList<ExecutorWorker*> m_running;
    THmiList<ExecutorWorker*> m_finished;
};

} // namespace PluginFramework

#endif
