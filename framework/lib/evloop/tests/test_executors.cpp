// Executor tasks and coroutines.
#include "CHmiCoroutineExecuteEvent.h"
#include "CHmiCoroutineExecutor.h"
#include "CHmiExecutorTask.h"
#include "CHmiExecutorTaskEvent.h"
#include "EvLoopTestSupport.h"
#include "HmiDiagCapture.h"
#include "HmiTestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using evltest::CProbeEvent;
using evltest::CTestUnit;
using hmitest::waitUntil;

namespace {
// A runnable that records its tag and the thread it ran on. With a gate set, it first blocks until
// the shared future is ready, so a test can hold the worker while more jobs queue behind it.
struct Job : IHmiRunnable {
    Job(std::vector<int>& ran, std::mutex& m, int tag) : m_ran(ran), m_m(m), m_tag(tag) {}
    void run() override
    {
        if (m_gate) {
            m_gate->wait();
        }
        // The lock is needed because jobs run on the executor's worker while the test thread later
        // reads the shared vector.
        std::lock_guard<std::mutex> l(m_m);
        m_ran.push_back(m_tag);
        m_thread = COSThread::getCurrentThreadObj();
    }
    std::vector<int>& m_ran;
    std::mutex& m_m;
    int m_tag;
    // Not owned: it points at a future that the test keeps alive until the job has run.
    std::shared_future<void>* m_gate = nullptr;
    COSThread* m_thread = nullptr;
};

// Completion target for jobs. done records the job id, the job's aborted flag and the calling
// thread under the mutex, because the test polls count from its own thread.
struct Client : CDelegateTarget {
    void done(int id, boost::shared_ptr<IHmiRunnable> job)
    {
        std::lock_guard<std::mutex> l(m);
        ids.push_back(id);
        // m_bAborted is read through the IHmiRunnable base, not from a Job member.
        aborted.push_back(job->m_bAborted);
        threads.push_back(COSThread::getCurrentThreadObj());
    }
    size_t count()
    {
        std::lock_guard<std::mutex> l(m);
        return ids.size();
    }
    std::mutex m;
    std::vector<int> ids;
    std::vector<bool> aborted;
    std::vector<COSThread*> threads;
};
}

TEST(Executor, JobsRunInOrderOnOneWorkerAndReportOnTheUnit)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    std::vector<int> ran;
    std::mutex m;
    Client client;
    std::vector<boost::shared_ptr<Job>> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.emplace_back(new Job(ran, m, i + 1));
        // On this fresh executor the three submissions return ids 1, 2 and 3, so each id matches
        // its job's tag.
        EXPECT_EQ(unit.getExecutor()->execute(&client, &Client::done, jobs.back()), i + 1);
    }
    ASSERT_TRUE(waitUntil([&] { return client.count() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(client.ids, (std::vector<int>{1, 2, 3}));
    // Every completion callback must arrive on the unit's own thread, not on the worker.
    for (COSThread* t : client.threads) {
        EXPECT_EQ(t, static_cast<COSThread*>(&unit));
    }
    // Jobs 1 and 3 ran on one shared thread, and that thread is not the unit's.
    EXPECT_EQ(jobs[0]->m_thread, jobs[2]->m_thread);
    EXPECT_NE(jobs[0]->m_thread, static_cast<COSThread*>(&unit));
    EXPECT_TRUE(jobs[0]->m_bSubmitted);
}

TEST(Executor, AbortingAQueuedJobSkipsItButStillReportsIt)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    std::vector<int> ran;
    std::mutex m;
    Client client;
    std::promise<void> gate;
    std::shared_future<void> gateFuture = gate.get_future().share();
    boost::shared_ptr<Job> j1(new Job(ran, m, 1)), j2(new Job(ran, m, 2));
    // Job 1 blocks on the gate, so job 2 stays queued and can still be aborted.
    j1->m_gate = &gateFuture;
    CHmiExecutorTask* ex = unit.getExecutor();
    ASSERT_EQ(ex->execute(&client, &Client::done, j1), 1);
    ASSERT_EQ(ex->execute(&client, &Client::done, j2), 2);
    EXPECT_TRUE(ex->abort(&client, &Client::done, 2));
    // Negative and unknown ids are refused without an assertion; only the null object and method
    // case below is reported.
    EXPECT_FALSE(ex->abort(&client, &Client::done, -1));
    EXPECT_FALSE(ex->abort(&client, &Client::done, 77));
    CHmiDiagCapture cap;
    EXPECT_FALSE(ex->_abort(nullptr, nullptr, 2));
    EXPECT_TRUE(cap.hasAssert("pObject && pMethod"));
    // Opening the gate lets job 1 finish. Job 2 is then skipped but still reported with its
    // aborted flag set, giving two callbacks while only tag 1 ran.
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return client.count() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(client.ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(client.aborted, (std::vector<bool>{false, true}));
}

TEST(Executor, AnEmptyJobFailsButStartsTheWorker)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    Client client;
    CHmiDiagCapture cap;
    // A null runnable returns -1 and raises an assertion, yet the worker is still expected to end
    // up running.
    EXPECT_EQ(unit.getExecutor()->execute(&client, &Client::done, boost::shared_ptr<IHmiRunnable>()), -1);
    EXPECT_TRUE(cap.hasAssert("pObject && pMethod && pRunnable"));
    EXPECT_TRUE(waitUntil([&] { return unit.getExecutor()->isRunning(); }));
    // A task event without job is reported and calls nothing.
    cap.clear();
    CHmiExecutorTaskEvent* ev = CHmiExecutorTaskEvent::create();
    unit.internalPushEvent(ev);
    // An empty call is queued after the pushed event, so by the time it returns that event has
    // been handled.
    unit.call([] {});
    EXPECT_TRUE(cap.hasAssert("nullptr != pTaskEvent && nullptr != pTaskEvent->m_pRunnable"));
}

namespace {
// Runs 'steps' steps; in its first step it pushes a probe event into the unit.
struct Steps : IHmiCoroutine {
    // Steps holds references to the log and mutex, so both must outlive the coroutine.
    Steps(std::vector<std::string>& log, std::mutex& m, int steps, IHmiProcUnit* unit)
        : m_log(log), m_m(m), m_left(steps), m_unit(unit)
    {
    }
    bool resume() override
    {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_log.push_back("step");
        }
        if (m_unit != nullptr) {
            CProbeEvent* ev = CProbeEvent::create();
            // Group 0x5151 with type 1 matches the ProbeLog registration made in the test.
            ev->setDispatchInfo(CHmiDispatchInfo::encode(0x5151, 1));
            m_unit->internalPushEvent(ev);
            // Cleared so that only the first step pushes an event.
            m_unit = nullptr;
        }
        // With 3 steps this returns true, true and then false, so resume runs exactly three times.
        return --m_left > 0;
    }
    std::vector<std::string>& m_log;
    std::mutex& m_m;
    int m_left;
    IHmiProcUnit* m_unit;
};

struct ProbeLog : CDelegateTarget {
    ProbeLog(std::vector<std::string>& log, std::mutex& m) : m_log(log), m_m(m) {}
    void onProbe(const CHmiEvent*)
    {
        std::lock_guard<std::mutex> l(m_m);
        m_log.push_back("event");
    }
    std::vector<std::string>& m_log;
    std::mutex& m_m;
};
}

TEST(Coroutine, StepsInterleaveWithOtherEvents)
{
    CHmiMainDispatcher md;
    CTestUnit unit(md, 100);
    ASSERT_TRUE(unit.start());
    std::vector<std::string> log;
    std::mutex m;
    ProbeLog probe(log, m);
    std::unique_ptr<CHmiCoroutineExecutor> exec(new CHmiCoroutineExecutor());
    // init and the registration run on the unit's thread through call.
    unit.call([&] {
        EXPECT_FALSE(exec->init(nullptr));
        EXPECT_TRUE(exec->init(&unit));
        registerHmiEvent(&unit, &probe, &ProbeLog::onProbe, 0x5151, 1);
    });
    CHmiCoroutineExecuteEvent* start = CHmiCoroutineExecuteEvent::create();
    start->setCoroutine(std::make_shared<Steps>(log, m, 3, &unit));
    unit.sendEvent(start);
    // The log reaches four entries: three steps plus one probe event.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> l(m);
        return log.size() == 4;
    }));
    unit.call([] {});
    // The probe event, queued during step one, is logged before step two, so the steps take turns
    // with the unit's other queued events.
    EXPECT_EQ(log, (std::vector<std::string>{"step", "event", "step", "step"}));

    // An empty coroutine is ignored without a report; another class is reported.
    CHmiDiagCapture cap;
    // An execute event with no coroutine raises no assertion; only the null message does, hence
    // exactly one.
    unit.sendEvent(CHmiCoroutineExecuteEvent::create());
    unit.call([&] { exec->onIncomingCoroutineMessage(nullptr); });
    EXPECT_EQ(cap.asserts().size(), 1u);
    EXPECT_TRUE(cap.hasAssert("corEvent != nullptr", "dynamic cast to CHmiCoroutineExecuteEvent failed."));
    // The executor is reset and the listener unregistered on the unit's thread, before the unit
    // and the probe go out of scope.
    unit.call([&] {
        exec.reset();
        unregisterHmiEvent(&unit, &probe, &ProbeLog::onProbe, 0x5151, 1);
    });
}
