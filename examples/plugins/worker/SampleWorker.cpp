// The worker plugin: hands a blocking job to its unit's executor every few
// seconds, so that the unit's thread never blocks.
//
// What it shows:
//   - an IHmiRunnable whose run() does the slow part on the unit's
//     "Executor" thread, started by the first job;
//   - the finished job reported back on the unit's thread (a callback with
//     the task id and the job);
//   - a job that reports to itself: the callback target is the job, which
//     the executor's report keeps alive, and the job forwards to the worker
//     only while the worker is still attached. A worker that detaches while
//     a job runs therefore never gets a call after it is gone.
//   - a scope that is quiet by default (errors and warnings only): raise its
//     level with the trace tool (level Sample_CSampleWorker 0x34) to see the
//     results.
//   - a trace tool callback that makes the unit hang on purpose, to watch a
//     watchdog react: "call Sample_CSampleWorker_stall 5000 0" blocks the
//     worker's unit for 5 s at its next job timer (at most 60 s).
#include "CHmiExecutorTask.h"
#include "CHmiUnitBoundPlugin.h"
#include "HmiTime.h"
#include "IHmiProcUnit.h"
#include "IHmiRunnable.h"
#include "IHmiTimer.h"
#include "PluginFactoryRecord.h"
#include "PluginInstanceGetter.h"
#include "QTX_CppCallbackEntry.h"
#include "QTX_tracesite.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <vector>

QTX_SCOPE(Sample_CSampleWorker, 0x30);

// The worker as other plugins see it ("ISampleWorker").
class ISampleWorker {
public:
    virtual ~ISampleWorker() {}
};

namespace {

const unsigned int kFirstJobMs = 1500;
const unsigned int kJobPeriodMs = 2000;
const unsigned int kPrimeLimit = 200000;
const int kMaxStallMs = 60000;

// Set by the trace tool callback (agent thread), taken by the unit's timer.
std::atomic<int> g_nStallMs{0};

class CSampleWorker;

// The blocking job: counts the primes below a limit with a sieve, and waits
// a little as a slow device would.
class CPrimeJob : public IHmiRunnable, public CDelegateTarget {
public:
    CPrimeJob(CSampleWorker* pOwner, unsigned int nLimit) : m_nLimit(nLimit), m_pOwner(pOwner) {}

    void run() override // on the executor thread
    {
        const unsigned int start = getSysClk();
        std::vector<bool> composite(m_nLimit, false);
        unsigned int primes = 0;
        for (unsigned int i = 2; i < m_nLimit; ++i) {
            if (composite[i]) {
                continue;
            }
            ++primes;
            for (unsigned long long j = static_cast<unsigned long long>(i) * i; j < m_nLimit; j += i) {
                composite[j] = true;
            }
        }
        threadSleep(50);
        m_nPrimes = primes;
        m_nElapsedMs = getSysClk() - start;
    }

    // The executor's report, on the unit's thread.
    void onDone(int nTaskID, boost::shared_ptr<IHmiRunnable> pJob);

    // The worker detaches: no more calls to it. On the unit's thread.
    void orphan() { m_pOwner = nullptr; }

    unsigned int m_nPrimes = 0;
    unsigned int m_nElapsedMs = 0;
    unsigned int m_nLimit;

private:
    CSampleWorker* m_pOwner;
};

class CSampleWorker : public CHmiUnitBoundPlugin<ISampleWorker>, public CDelegateTarget {
public:
    void onAttach(IHmiProcUnit& unit) override
    {
        m_pUnit = &unit;
        m_nTimerId = unit.getTimer()->setTimer(this, &CSampleWorker::onTimer, kFirstJobMs, kJobPeriodMs, 0);
    }
    void onDetach(IHmiProcUnit& unit) override
    {
        if (m_nTimerId != 0) {
            unit.getTimer()->killTimer(this, &CSampleWorker::onTimer, m_nTimerId);
        }
        if (m_pJob) {
            m_pJob->orphan();
            m_pJob.reset();
        }
        m_pUnit = nullptr;
    }

    // From CPrimeJob::onDone, on the unit's thread.
    void jobDone(int nTaskID, CPrimeJob& job)
    {
        m_pJob.reset();
        QTX_TRACE(Sample_CSampleWorker, "job %d: %u primes below %u in %u ms", nTaskID, job.m_nPrimes, job.m_nLimit,
                  job.m_nElapsedMs);
    }

private:
    void onTimer(unsigned int, unsigned int, unsigned short)
    {
        const int nStallMs = g_nStallMs.exchange(0);
        if (nStallMs > 0) {
            // The unit's thread blocks: no event and no alive pass meanwhile.
            QTX_WARNING(Sample_CSampleWorker, "unit %u stalls for %d ms", m_pUnit->getID(), nStallMs);
            threadSleep(static_cast<unsigned int>(nStallMs));
            QTX_WARNING(Sample_CSampleWorker, "unit %u goes on", m_pUnit->getID());
        }
        if (m_pJob) {
            QTX_WARNING(Sample_CSampleWorker, "previous job still running");
            return;
        }
        m_pJob.reset(new CPrimeJob(this, kPrimeLimit));
        const int id = m_pUnit->getExecutor()->execute(m_pJob.get(), &CPrimeJob::onDone,
                                                       boost::shared_ptr<IHmiRunnable>(m_pJob));
        if (id < 0) {
            QTX_ERROR(Sample_CSampleWorker, "executor refused the job");
            m_pJob.reset();
        }
    }

    // On the unit's thread only.
    IHmiProcUnit* m_pUnit = nullptr;
    int m_nTimerId = 0;
    boost::shared_ptr<CPrimeJob> m_pJob; // the job under way
};

void CPrimeJob::onDone(int nTaskID, boost::shared_ptr<IHmiRunnable>)
{
    if (m_pOwner != nullptr) {
        m_pOwner->jobDone(nTaskID, *this);
    }
}

// Trace tool callback: arg1 milliseconds (1..60000) the worker's unit blocks
// for at its next job timer. result1 is the value taken, result2 -1 when out of range.
void requestStall(int32_t arg1, int32_t, int32_t* result1, int32_t* result2, const unsigned char*, int16_t,
                  unsigned char**, int16_t*)
{
    *result1 = 0;
    *result2 = 0;
    if (arg1 >= 1 && arg1 <= kMaxStallMs) {
        g_nStallMs = arg1;
        *result1 = arg1;
    } else {
        *result2 = -1;
    }
}
QTX_CppCallbackEntry s_stallCallback("Sample_CSampleWorker_stall", requestStall,
                                     "arg1: ms the worker's unit blocks at its next job timer (1..60000)");

} // namespace

MODHOST_EXPORT_PLUGIN(SampleWorker, CSampleWorker, ISampleWorker)
