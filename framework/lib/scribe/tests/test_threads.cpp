// Threads: lines of concurrent writers stay whole, scopes are shared, and a
// thread's stream data goes when the thread ends.
#include "ScribeTestAgent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Outside the unnamed namespace, so that the scope takes its file's module.
template <int N>
class CRaced {
};

namespace {

using namespace scribe;
using scribetest::AgentTest;
using scribetest::Event;
using scribetest::scopeOf;

class CShared {
};

typedef AgentTest Threads;

TEST_F(Threads, ConcurrentWritersNeverMixCharactersOfTheirLines)
{
    QtxScope* scope = scopeOf<CShared>(eLogInfo);
    const int kLines = 300;
    std::atomic<int> ready{0};
    auto writer = [&](char c) {
        const std::string prefix = std::string("[") + c + "] ";
        const std::string body(100, c);
        ScopeUse<QtxBackend> use(scope, prefix);
        ++ready;
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        for (int i = 0; i < kLines; ++i) {
            if (i % 2 == 0) {
                log.info() << body.substr(0, 50) << body.substr(50) << std::endl; // two insertions
            } else {
                scribe::info("%s", body.c_str());
            }
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    std::map<char, int> counts;
    for (const Event& e : collect()) {
        ASSERT_EQ(e.text.size(), 105u) << e.text;
        const char c = e.text[1];
        EXPECT_EQ(e.text, std::string("[") + c + "] " + std::string(100, c) + "\n");
        ++counts[c];
    }
    EXPECT_EQ(counts['a'], kLines);
    EXPECT_EQ(counts['b'], kLines);
}

TEST(ScopeRace, FirstRequestsFromManyThreadsGetOneScope)
{
    std::vector<QtxScope*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&got, i] {
            got[i] = ScopeCache<QtxBackend>::get(typeid(CRaced<1>), "/x/framework/lib/race/R");
            // A reader of the min level while another thread changes it.
            got[i]->setMinLevel(i % 2 ? eLogDebug : eLogInfo);
            ScopeUse<QtxBackend> use(got[i], "[race] ");
            log.info() << "no channel" << std::endl;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (QtxScope* s : got) {
        EXPECT_EQ(s, got[0]);
    }
    EXPECT_EQ(got[0]->getName(), "race_CRaced<>");
}

// A thread's entry goes when the thread ends: a process with many short-lived
// threads does not keep one per thread that ever logged.
TEST(ThreadData, ReleasedWhenTheThreadEnds)
{
    Log<QtxBackend> mine;
    const size_t before = log.getThreadCount();
    for (int round = 0; round < 250; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&mine, i] {
                mine.info() << "into mine " << i << std::endl;
                if (i % 2 == 0) {
                    log.info() << "into the library's log" << std::endl;
                }
                ScopeUse<QtxBackend> use(mine.getStreamBuf()->getScope(), "[use] ", mine);
                mine.info() << "in a scope use" << std::endl;
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        ASSERT_EQ(mine.getThreadCount(), 0u) << round;
    }
    EXPECT_EQ(log.getThreadCount(), before);

    // The calling thread keeps its entry while it lives.
    mine.info() << "main" << std::endl;
    EXPECT_EQ(mine.getThreadCount(), 1u);
}

// A log destroyed while a thread that wrote into it still runs: the thread's
// end must not reach the destroyed log.
TEST(ThreadData, LogDestroyedBeforeItsThreadEnds)
{
    for (int round = 0; round < 50; ++round) {
        std::unique_ptr<Log<QtxBackend>> mine(new Log<QtxBackend>);
        std::mutex m;
        std::condition_variable cv;
        bool wrote = false, destroyed = false;
        std::thread t([&] {
            mine->info() << "before" << std::endl;
            std::unique_lock<std::mutex> lock(m);
            wrote = true;
            cv.notify_all();
            cv.wait(lock, [&] { return destroyed; });
            // A new log at a reused address is not mistaken for the old one.
            Log<QtxBackend> next;
            next.info() << "after" << std::endl;
            EXPECT_EQ(next.getThreadCount(), 1u);
        });
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return wrote; });
            EXPECT_EQ(mine->getThreadCount(), 1u);
            mine.reset();
            destroyed = true;
            cv.notify_all();
        }
        t.join();
    }
}

// Logs made and destroyed on one thread that keeps writing.
TEST(ThreadData, CreateDestroyCyclesOnOneThread)
{
    for (int round = 0; round < 1000; ++round) {
        Log<QtxBackend> mine;
        mine.warn() << round << std::endl;
        ASSERT_EQ(mine.getThreadCount(), 1u);
    }
    log.info() << "the library's log still works" << std::endl;
    EXPECT_TRUE(log.getStreamBuf() != nullptr);
}

} // namespace
