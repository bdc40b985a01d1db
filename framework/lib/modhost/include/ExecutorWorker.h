#ifndef PLUGINFRAMEWORK_EXECUTOR_WORKER_H
#define PLUGINFRAMEWORK_EXECUTOR_WORKER_H
// One executor job on its own joinable thread: sleeps for its delay, runs the
// runnable, deletes it and reports itself finished to the executor.
#include "COSThread.h"
#include "Runnable.h"

namespace PluginFramework {

class Executor;

class ExecutorWorker : public Runnable, private COSThread {
public:
    // Takes ownership of 'runnable'.
    ExecutorWorker(Executor& executor, Runnable* runnable, unsigned int delayMs);
    // Joins the thread.
    ~ExecutorWorker() override;

    bool startWorker();
    // The worker thread's body.
    void run() override;

private:
    Executor& m_rExecutor;
    Runnable* m_pRunnable;
    unsigned int m_nDelayMs;
};

} // namespace PluginFramework

#endif
