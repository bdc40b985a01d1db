/*
 * Exercises TDelegate<void(int)>, which holds pairs of target object and member method. Calls go
 * out in registration order, duplicate pairs are refused, and destroying a target takes it out of
 * the delegate. Targets derive from CDelegateTarget and record each call as text in the shared
 * g_calls, which the fixture empties before every test. Further cases destroy the delegate before
 * its target, remove entries from inside a call, and call the delegate recursively. They check
 * that removed entries are skipped and that the recursive lock is reported through CHmiDiagCapture
 * and then released.
 */
#include "HmiDiagCapture.h"
#include "TDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

struct CListener : CDelegateTarget {
    explicit CListener(std::string name) : m_name(std::move(name)) {}
    void onValue(int v) { g_calls.push_back(m_name + ":" + std::to_string(v)); }
    void onOther(int v) { g_calls.push_back(m_name + "-other:" + std::to_string(v)); }
    std::string m_name;
};

class TDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    TDelegate<void(int)> m_delegate;
};

TEST_F(TDelegateTest, CallsInRegistrationOrderAndRejectsDuplicates)
{
    CListener a("a"), b("b");
    EXPECT_TRUE(m_delegate.add(&b, &CListener::onValue));
    EXPECT_TRUE(m_delegate.add(&a, &CListener::onValue));
    EXPECT_TRUE(m_delegate.add(&a, &CListener::onOther));
    EXPECT_FALSE(m_delegate.add(&a, &CListener::onValue)) << "same object and method twice";
    m_delegate(5);
    // The order follows the add calls, not the objects: b was added first, and a's two methods
    // count as separate entries.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b:5", "a:5", "a-other:5"}));
    EXPECT_TRUE(m_delegate.__isMember(&a));
    EXPECT_TRUE(m_delegate.remove(&a, &CListener::onValue));
    EXPECT_TRUE(m_delegate.__isMember(&a)) << "a still has onOther";
    EXPECT_TRUE(m_delegate.remove(&a, &CListener::onOther));
    EXPECT_FALSE(m_delegate.__isMember(&a));
    // Removing a pair that is no longer there returns false.
    EXPECT_FALSE(m_delegate.remove(&a, &CListener::onOther));
}

TEST_F(TDelegateTest, DestroyedTargetLeavesTheDelegate)
{
    auto gone = std::make_unique<CListener>("gone");
    CListener stays("stays");
    m_delegate.add(gone.get(), &CListener::onValue);
    m_delegate.add(&stays, &CListener::onValue);
    // The address is kept only for comparison; after the reset it must not be dereferenced.
    const CDelegateTarget* goneAddr = gone.get();
    gone.reset();
    EXPECT_FALSE(m_delegate.__isMember(goneAddr));
    m_delegate(1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stays:1"}));
}

TEST_F(TDelegateTest, DelegateDestroyedBeforeTarget)
{
    CListener a("a");
    {
        TDelegate<void(int)> shortLived;
        shortLived.add(&a, &CListener::onValue);
    }
    // 'a' must not point at the dead delegate when it is destroyed (ASan would tell).
    SUCCEED();
}

// A target that removes itself and a later target during the call.
struct CRemover : CDelegateTarget {
    TDelegate<void(int)>* pDelegate = nullptr;
    CListener* pVictim = nullptr;
    void onValue(int v)
    {
        g_calls.push_back("remover:" + std::to_string(v));
        // Removes itself and then an entry later in the list while the delegate is still running
        // its call loop.
        pDelegate->remove(this, &CRemover::onValue);
        pDelegate->remove(pVictim, &CListener::onValue);
    }
};

TEST_F(TDelegateTest, RemovalDuringCallIsMarkedAndSkipped)
{
    CRemover r;
    CListener victim("victim"), after("after");
    r.pDelegate = &m_delegate;
    r.pVictim = &victim;
    m_delegate.add(&r, &CRemover::onValue);
    m_delegate.add(&victim, &CListener::onValue);
    m_delegate.add(&after, &CListener::onValue);
    m_delegate(1);
    // victim was removed before its turn, so it is skipped while after still runs. A getCount of 1
    // shows both removed entries are gone once the call ends.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"remover:1", "after:1"}));
    EXPECT_EQ(m_delegate.getCount(), 1u);
    EXPECT_FALSE(m_delegate.isLocked());
}

struct CRecursor : CDelegateTarget {
    TDelegate<void(int)>* pDelegate = nullptr;
    void onValue(int v)
    {
        g_calls.push_back("rec:" + std::to_string(v));
        if (v > 0) {
            // Calling back into the same delegate while it is running is what triggers the
            // recursive-lock report.
            pDelegate->invoke(v - 1);
        }
    }
};

TEST_F(TDelegateTest, RecursiveCallReportsAndGoesOn)
{
    CHmiDiagCapture cap;
    CRecursor r;
    r.pDelegate = &m_delegate;
    m_delegate.add(&r, &CRecursor::onValue);
    m_delegate(1);
    // Trace: rec:1 runs and invokes with 0, the assertion fires once, rec:0 still runs, and v = 0
    // stops the recursion.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"rec:1", "rec:0"}));
    EXPECT_EQ(cap.countAssert("!m_bLocked", "[CDelegateBase::lock] Recursive locking - DANGER"), 1u);
    EXPECT_FALSE(m_delegate.isLocked());
}

} // namespace
