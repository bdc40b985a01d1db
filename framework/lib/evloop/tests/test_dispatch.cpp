// Unit dispatcher and main dispatcher.
#include "CHmiDispatcher.h"
#include "CHmiKillEvent.h"
#include "CHmiMainDispatcher.h"
#include "CHmiRegisterEvent.h"
#include "CHmiSingleLock.h"
#include "EvLoopTestSupport.h"
#include "HmiDiagCapture.h"
#include "HmiTime.h"
#include "IHmiProcUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using evltest::CProbeEvent;

namespace {
// Event group of every key in the dispatcher tests; encode puts it in the upper 16 bits, so G with
// type 5 becomes 0x12340005, the value the expected assertion messages quote.
const unsigned short G = 0x1234;

// Records its name in a log shared with the other listeners on each delivery, then runs an
// optional action, so a test can change the dispatcher from inside a walk.
struct Listener : CDelegateTarget {
    Listener(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void onEvent(const CHmiEvent*)
    {
        m_log.push_back(m_name);
        if (m_action) {
            m_action();
        }
    }
    // The "-other" suffix tells the second method of the same object apart in the log.
    void onOther(const CHmiEvent*) { m_log.push_back(m_name + "-other"); }
    // The pointer registered as the object; it is cast to CDelegateTarget* first because the
    // registered member pointers are called on that base.
    void* obj() { return static_cast<CDelegateTarget*>(this); }

    // Shared by reference, so one vector holds the delivery order across all listeners; it must
    // outlive every listener bound to it.
    std::vector<std::string>& m_log;
    std::string m_name;
    // Empty unless a test sets it; several actions clear themselves so they run only on the first
    // delivery.
    std::function<void()> m_action;
};

// Converts the derived member pointer to the dispatcher's TMethod type, a pointer to a
// CDelegateTarget member taking a const CHmiEvent*.
CHmiDispatcher::TMethod onEvent()
{
    return static_cast<CHmiDispatcher::TMethod>(&Listener::onEvent);
}
CHmiDispatcher::TMethod onOther()
{
    return static_cast<CHmiDispatcher::TMethod>(&Listener::onOther);
}

class DispatcherTest : public ::testing::Test {
protected:
    // Builds a probe event on the stack keyed (G, type) and holds the dispatcher's lock for the
    // whole walk.
    void dispatch(unsigned short type)
    {
        CProbeEvent ev;
        ev.setDispatchInfo(CHmiDispatchInfo::encode(G, type));
        CHmiSingleLock lock(m_disp.getLock());
        m_disp._dispatch(&ev);
    }
    // Does not take the lock itself; the result tells whether the pair was registered or refused.
    bool add(Listener& l, unsigned short type, CHmiDispatcher::TMethod m = onEvent())
    {
        return m_disp._addListener(l.obj(), m, G, type);
    }
    // The _nolock form runs under a lock taken here; listener actions also call this while
    // dispatch() still holds the lock.
    bool remove(Listener& l, unsigned short type, CHmiDispatcher::TMethod m = onEvent())
    {
        CHmiSingleLock lock(m_disp.getLock());
        return m_disp._removeListener_nolock(l.obj(), m, G, type);
    }

    // Declared before the listeners because members are built in declaration order; placed after
    // them, the listeners would bind to a vector not yet constructed.
    std::vector<std::string> m_log;
    Listener a{m_log, "A"};
    Listener b{m_log, "B"};
    Listener c{m_log, "C"};
    // Declared last so it is destroyed first, before the listeners whose pointers it holds.
    CHmiDispatcher m_disp;
};
}

TEST_F(DispatcherTest, ListenersRunInRegistrationOrderExactBeforeWildcard)
{
    // The wildcard listener is registered first, yet the expected order puts it after A and B:
    // exact-key listeners run first, each group in registration order.
    ASSERT_TRUE(add(c, 0xFFFF));
    ASSERT_TRUE(add(a, 5));
    ASSERT_TRUE(add(b, 5));
    dispatch(5);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B", "C"}));
    m_log.clear();
    dispatch(0xFFFF); // the wildcard listener, once
    EXPECT_EQ(m_log, (std::vector<std::string>{"C"}));
    m_log.clear();
    // Type 6 has no exact listeners, so only the wildcard one is reached.
    dispatch(6);
    EXPECT_EQ(m_log, (std::vector<std::string>{"C"}));
    EXPECT_TRUE(m_disp.hasListeners(G, 5));
    EXPECT_FALSE(m_disp.hasListeners(G, 6)); // wildcard registrations do not count
    // Only the exact registrations of key 5 are counted, A and B.
    EXPECT_EQ(m_disp.getListenerCount(G, 5), 2u);
}

TEST_F(DispatcherTest, SelfRemovalIsDeferredUntilTheDispatchEnds)
{
    // Both start at the opposite of the expected value, so the checks fail if the action never
    // ran.
    bool hadListeners = true;
    unsigned int countDuring = 99;
    a.m_action = [&] {
        EXPECT_TRUE(remove(a, 5));
        // Checked inside the walk: the removed entry already counts as gone there, though the test
        // name says the removal itself is deferred until the walk ends.
        hadListeners = m_disp._hasListeners_nolock(G, 5);
        countDuring = m_disp.getListenerCount(G, 5);
    };
    add(a, 5);
    dispatch(5);
    EXPECT_FALSE(hadListeners);
    EXPECT_EQ(countDuring, 0u);
    EXPECT_FALSE(m_disp.hasListeners(G, 5));
    m_log.clear();
    // A second dispatch shows the removal took effect once the first one ended.
    dispatch(5);
    EXPECT_TRUE(m_log.empty());
}

TEST_F(DispatcherTest, RemovingALaterListenerDuringTheWalkSkipsIt)
{
    // B sits after A in the list; removing it mid-walk must keep it from being called while C
    // still follows.
    a.m_action = [&] { remove(b, 5); };
    add(a, 5);
    add(b, 5);
    add(c, 5);
    dispatch(5);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(m_disp.getListenerCount(G, 5), 2u);
}

TEST_F(DispatcherTest, RemoveAndReAddDuringDispatchStaysRegistered)
{
    // A removes and re-adds itself in one callback; the re-add must not be refused as a duplicate
    // of the entry pending removal, and the deferred cleanup must not drop it.
    a.m_action = [&] {
        remove(a, 5);
        EXPECT_TRUE(add(a, 5));
        a.m_action = nullptr;
    };
    add(a, 5);
    dispatch(5);
    m_log.clear();
    // Exactly one "A" shows the pair is registered once, not lost and not doubled.
    dispatch(5);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A"}));
}

TEST_F(DispatcherTest, AListenerAddedDuringTheWalkIsReachedInTheSameWalk)
{
    // B is appended while A is being delivered and is still reached later in the same walk.
    a.m_action = [&] {
        add(b, 5);
        a.m_action = nullptr;
    };
    add(a, 5);
    dispatch(5);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B"}));
}

TEST_F(DispatcherTest, DuplicateRegistrationIsReportedExceptForTheExemptGroup)
{
    add(a, 5);
    {
        CHmiDiagCapture cap;
        // A second identical registration is refused and reported through exactly one assertion
        // report.
        EXPECT_FALSE(add(a, 5));
        auto reports = cap.asserts();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].expression, "false");
        EXPECT_EQ(reports[0].file, "framework/lib/evloop/CHmiDispatcher");
        // rfind with position 0 is a starts-with test: the message begins with the key in hex,
        // then "@" and the object pointer.
        EXPECT_EQ(reports[0].message.rfind("listener 12340005@", 0), 0u) << reports[0].message;
        EXPECT_NE(reports[0].message.find(" already registered"), std::string::npos);
        EXPECT_TRUE(cap.printed("ASSERTION FAILED: false"));
    }
    {
        // For group 0x92ED a duplicate is refused in the same way but produces neither an
        // assertion report nor a print.
        EXPECT_TRUE(m_disp._addListener(a.obj(), onEvent(), 0x92ED, 1));
        CHmiDiagCapture cap;
        EXPECT_FALSE(m_disp._addListener(a.obj(), onEvent(), 0x92ED, 1));
        EXPECT_TRUE(cap.asserts().empty());
        EXPECT_TRUE(cap.prints().empty());
    }
}

// Sequences of adds and removes outside a dispatch: the delivery order is the
// registration order of what is left, a removed listener may come back (at
// the end), and (object, method) pairs are told apart per key and per method.
TEST_F(DispatcherTest, AddRemoveSequencesKeepRegistrationOrderAndRefuseOnlyTrueDuplicates)
{
    // One add or remove, with the result it must return.
    struct SStep {
        char op;      // '+' add, '-' remove
        char who;     // 'a', 'b', 'c'
        bool other;   // onOther instead of onEvent
        unsigned short type;
        bool result;
    };
    // A sequence run on a fresh dispatcher, then a dispatch of key 5; reports is the number of
    // assertion reports expected over all steps.
    struct SCase {
        const char* name;
        std::vector<SStep> steps;
        std::vector<std::string> delivered; // dispatch of type 5
        unsigned int count;                 // listeners of type 5
        size_t reports;
    };
    // Notable cases: removing a duplicate from key 6 does not make a second add on key 5 legal;
    // removing c from key 5, or a's onOther when only onEvent is there, returns true and changes
    // nothing; a second remove from a key left empty returns false and is reported once; a removed
    // listener that is added again goes to the end.
    const SCase cases[] = {
        {"remove the middle, re-add it at the end",
         {{'+', 'a', false, 5, true}, {'+', 'b', false, 5, true}, {'+', 'c', false, 5, true},
          {'-', 'b', false, 5, true}, {'+', 'b', false, 5, true}},
         {"A", "C", "B"}, 3, 0},
        {"a duplicate after a removal and re-add is refused again",
         {{'+', 'a', false, 5, true}, {'-', 'a', false, 5, true}, {'+', 'a', false, 5, true},
          {'+', 'a', false, 5, false}},
         {"A"}, 1, 1},
        {"the same pair on another key is not a duplicate",
         {{'+', 'a', false, 6, true}, {'+', 'a', false, 5, true}, {'-', 'a', false, 6, true},
          {'+', 'a', false, 5, false}},
         {"A"}, 1, 1},
        {"removing one method of an object keeps the other",
         {{'+', 'a', true, 5, true}, {'+', 'b', false, 5, true}, {'+', 'a', false, 5, true},
          {'-', 'a', true, 5, true}},
         {"B", "A"}, 2, 0},
        {"removing a pair that is not there leaves the key as it was",
         {{'+', 'a', false, 5, true}, {'+', 'b', false, 5, true}, {'-', 'c', false, 5, true},
          {'-', 'a', true, 5, true}},
         {"A", "B"}, 2, 0},
        {"an emptied key can be filled again",
         {{'+', 'a', false, 5, true}, {'-', 'a', false, 5, true}, {'-', 'a', false, 5, false},
          {'+', 'c', false, 5, true}, {'+', 'a', false, 5, true}},
         {"C", "A"}, 2, 1},
    };
    // Each case builds its own dispatcher and listeners so no registration leaks into the next
    // case; SCOPED_TRACE names the failing case.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHmiDispatcher disp;
        std::vector<std::string> log;
        Listener la{log, "A"};
        Listener lb{log, "B"};
        Listener lc{log, "C"};
        // The capture is set up before the steps, so its report count covers all of them.
        CHmiDiagCapture cap;
        for (const SStep& step : c.steps) {
            Listener& l = step.who == 'a' ? la : step.who == 'b' ? lb : lc;
            const CHmiDispatcher::TMethod m = step.other ? onOther() : onEvent();
            // The lock is held for adds as well, and _removeListener_nolock relies on it.
            CHmiSingleLock lock(disp.getLock());
            const bool result = step.op == '+' ? disp._addListener(l.obj(), m, G, step.type)
                                               : disp._removeListener_nolock(l.obj(), m, G, step.type);
            EXPECT_EQ(result, step.result) << step.op << step.who << " type " << step.type;
        }
        EXPECT_EQ(cap.asserts().size(), c.reports);
        EXPECT_EQ(disp.getListenerCount(G, 5), c.count);
        CProbeEvent ev;
        ev.setDispatchInfo(CHmiDispatchInfo::encode(G, 5));
        {
            CHmiSingleLock lock(disp.getLock());
            disp._dispatch(&ev);
        }
        // "A-other" is folded into "A" so the expected lists compare objects; the table does not
        // record which of A's methods ran.
        std::vector<std::string> delivered;
        for (const std::string& entry : log) {
            delivered.push_back(entry == "A-other" ? "A" : entry);
        }
        EXPECT_EQ(delivered, c.delivered);
    }
}

// Many listeners on one key: every one is delivered once, in order, and
// each can be removed again (from both ends and the middle).
TEST_F(DispatcherTest, ManyListenersOnOneKeyKeepOrderThroughRemovals)
{
    const size_t kCount = 5000;
    std::vector<std::string> log;
    std::vector<Listener> listeners;
    // Listeners must not move: the dispatcher keeps their addresses and each holds a reference
    // member, so the reserve keeps emplace_back from reallocating.
    listeners.reserve(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        listeners.emplace_back(log, std::to_string(i).c_str());
        ASSERT_TRUE(m_disp._addListener(listeners.back().obj(), onEvent(), G, 5));
    }
    {
        CHmiDiagCapture cap;
        // The middle listener's duplicate is still found among 5000 entries and reported once.
        EXPECT_FALSE(m_disp._addListener(listeners[kCount / 2].obj(), onEvent(), G, 5));
        EXPECT_EQ(cap.asserts().size(), 1u);
    }
    std::vector<std::string> expected;
    for (size_t i = 0; i < kCount; ++i) {
        // Removes every third index, starting with 0, plus the last (4999 % 3 is 1, so it is not
        // already removed), covering both ends and the middle; the survivors are collected in
        // their original order.
        if (i % 3 == 0 || i == kCount - 1) {
            CHmiSingleLock lock(m_disp.getLock());
            ASSERT_TRUE(m_disp._removeListener_nolock(listeners[i].obj(), onEvent(), G, 5));
        } else {
            expected.push_back(std::to_string(i));
        }
    }
    EXPECT_EQ(m_disp.getListenerCount(G, 5), expected.size());
    CProbeEvent ev;
    ev.setDispatchInfo(CHmiDispatchInfo::encode(G, 5));
    {
        CHmiSingleLock lock(m_disp.getLock());
        m_disp._dispatch(&ev);
    }
    EXPECT_EQ(log, expected);
}

// Object a is registered on key 5 with two methods; its action removes one of them during the
// walk, and the test expects an assertion that the methods of the compared entries match.
TEST_F(DispatcherTest, OneObjectWithTwoMethodsForOneKeyIsReportedWhenTheSetMeetsThem)
{
    add(a, 5, onEvent());
    add(a, 5, onOther());
    a.m_action = [&] { remove(a, 5, onEvent()); };
    CHmiDiagCapture cap;
    dispatch(5);
    EXPECT_TRUE(cap.hasAssert("l.m_pMethod == r.m_pMethod"));
}

TEST_F(DispatcherTest, InvalidArgumentsAndUnknownListeners)
{
    CHmiDiagCapture cap;
    // A null object, a null method and a zero dispatch info are each refused with the same
    // argument assertion, counted to three below.
    EXPECT_FALSE(m_disp._addListener(nullptr, onEvent(), G, 5));
    EXPECT_FALSE(m_disp._addListener(a.obj(), nullptr, G, 5));
    EXPECT_FALSE(m_disp._addListener(a.obj(), onEvent(), 0, 0));
    EXPECT_EQ(cap.countAssert("pObject && pMethod && nDispatchInfo"), 3u);
    // The key is printed as eight hex digits, 0 for the zero dispatch info and 12340005 for (G,
    // 5).
    EXPECT_TRUE(cap.hasAssert("false", "cannot register listener for events 0 in dispatcher"));
    EXPECT_TRUE(cap.hasAssert("false", "cannot register listener for events 12340005 in dispatcher"));
    cap.clear();

    CHmiSingleLock lock(m_disp.getLock());
    EXPECT_FALSE(m_disp._removeListener_nolock(nullptr, onEvent(), G, 5));
    // The null object is printed in %p form, which glibc renders as "(nil)".
    EXPECT_TRUE(cap.hasAssert("false", "unable to remove invalid listener 12340005@(nil)"));
    EXPECT_TRUE(cap.printed("ASSERTION FAILED: false"));
    cap.clear();

    char text[64];
    // The expected text is built with %p so the object pointer is formatted as the dispatcher
    // formats it.
    snprintf(text, sizeof text, "unable to remove non-existent listener 12340007@%p", a.obj());
    // Key (G, 7) was never registered, so the removal fails and is reported.
    EXPECT_FALSE(m_disp._removeListener_nolock(a.obj(), onEvent(), G, 7));
    EXPECT_TRUE(cap.hasAssert("false", text));
    // An unknown object of an existing key: fine.
    add(a, 5);
    // An unknown object on an existing key succeeds without change and without a report; the one
    // report counted below is the earlier one for key 7.
    EXPECT_TRUE(m_disp._removeListener_nolock(b.obj(), onEvent(), G, 5));
    EXPECT_EQ(m_disp.getListenerCount(G, 5), 1u);
    EXPECT_EQ(cap.asserts().size(), 1u);
}

TEST_F(DispatcherTest, MisuseDuringDispatchIsReported)
{
    add(a, 5);
    add(b, 6);
    a.m_action = [&] {
        // Removing all listeners from inside a walk is reported as missing implementation and
        // removes nothing.
        m_disp._removeAllListener();
        CProbeEvent inner;
        inner.setDispatchInfo(CHmiDispatchInfo::encode(G, 6));
        // A nested dispatch is reported as recursion, yet B still receives the inner event.
        m_disp._dispatch(&inner);
    };
    CHmiDiagCapture cap;
    dispatch(5);
    EXPECT_TRUE(cap.hasAssert("false", "missing implementation"));
    EXPECT_TRUE(cap.hasAssert("m_uActiveDispatcherEntry == 0", "unsupported dispatching recursion?"));
    EXPECT_EQ(m_log, (std::vector<std::string>{"A", "B"})); // nothing removed, the nested one delivered
    cap.clear();
    // A null event is reported.
    m_disp._dispatch(nullptr);
    EXPECT_TRUE(cap.hasAssert("nullptr != pEvent"));
}

TEST_F(DispatcherTest, DelegationChecksEntries)
{
    CHmiDispatcher::TEntryList list;
    // _delegateEvent walks the given list, not the registered listeners; this entry's key differs
    // from the event's and no wildcard is used, so it asserts once but is still called.
    list.push_back({CHmiDispatchInfo::encode(G, 7), a.obj(), onEvent()});       // key mismatch, still delivered
    list.push_back({CHmiDispatchInfo::encode(G, 0xFFFF), nullptr, onEvent()});  // null target, skipped
    list.push_back({CHmiDispatchInfo::encode(G, 0xFFFF), b.obj(), nullptr});    // null method, skipped
    CProbeEvent ev;
    ev.setDispatchInfo(CHmiDispatchInfo::encode(G, 5));
    CHmiDiagCapture cap;
    m_disp._delegateEvent(&ev, list);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A"}));
    EXPECT_EQ(cap.countAssert("( ( nDispatchInfo == i->m_nDispatchInfo ) || ( DISPATCH_WILDCARD == "
                              "CHmiDispatchInfo::decodeType( i->m_nDispatchInfo )))"),
              1u);
    // Each of the two entries lacking a target or a method asserts once and is skipped.
    EXPECT_EQ(cap.countAssert("pTarget && fn"), 2u);
}

TEST_F(DispatcherTest, ADeliveryOverTheLimitIsReportedWithItsDelegateLabel)
{
    // 30 ms is above the 20 ms limit quoted in the expected report.
    a.m_action = [] { threadSleep(30); };
    ASSERT_TRUE(add(a, 5));
    CHmiDiagCapture cap;
    dispatch(5);
    CHmiDispatcher::TMethod m = onEvent();
    void* words[2] = {nullptr, nullptr};
    // The label shows the method pointer's bytes as two pointer-sized words, the way the
    // dispatcher prints the delegate.
    memcpy(words, &m, sizeof m);
    char label[64];
    snprintf(label, sizeof label, "delegate %p->%p:%p", a.obj(), words[0], words[1]);
    const std::string head = std::string("[PROF] ") + label + ": ";
    const std::string tail = " ms exceeds limit 20.000 ms";
    int reports = 0;
    for (const std::string& line : cap.prints()) {
        // Prints that lack the "[PROF] " prefix are other diagnostics and are ignored.
        if (line.compare(0, 7, "[PROF] ") != 0) {
            continue;
        }
        ++reports;
        ASSERT_GT(line.size(), head.size() + tail.size());
        EXPECT_EQ(line.substr(0, head.size()), head);
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        // atof reads the duration right after the head; it must be at least the 30 ms slept.
        double ms = atof(line.c_str() + head.size());
        EXPECT_GE(ms, 30.0);
    }
    EXPECT_EQ(reports, 1);
}

// ---------------------------------------------------------------- main dispatcher

namespace {
// A unit that only records what is pushed into it.
class FakeUnit : public IHmiProcUnit {
public:
    // Drops the references still held, so no pushed event outlives the test.
    ~FakeUnit() override { clear(); }
    unsigned char getID() const override { return 100; }
    IHmiTimer* getTimer() override { return nullptr; }
    bool notify() override { return true; }
    bool sendEvent(CHmiEvent*) override { return false; }
    bool internalPushEvent(CHmiEvent*) override { return false; }
    bool internalPushIaEvent(CHmiEvent*) override { return false; }
    bool internalPushRtEvent(CHmiEvent*) override { return false; }
    bool doRegisterEvent(void*, void (CDelegateTarget::*)(const CHmiEvent*), unsigned short, unsigned short) override
    {
        return false;
    }
    bool doUnregisterEvent(void*, void (CDelegateTarget::*)(const CHmiEvent*), unsigned short, unsigned short) override
    {
        return false;
    }
    // Takes one reference per push, so forward() can count every push through the event's
    // reference count.
    bool pushEvent(CHmiEvent* e) override
    {
        e->addRefCount();
        m_pushed.push_back(e);
        return true;
    }
    bool shutdown() override { return true; }
    bool isRunning() override { return true; }
    CHmiDispatcher* getDispatcher() override { return nullptr; }
    CHmiExecutorTask* getExecutor() override { return nullptr; }
    COSThread* getThread() override { return nullptr; }
    void clear()
    {
        for (CHmiEvent* e : m_pushed) {
            e->remRefCount();
        }
        m_pushed.clear();
    }
    std::vector<CHmiEvent*> m_pushed;
};

// Returns the main dispatcher's result: false for a second registration of the same unit and key,
// and for removing one that is not there.
bool sendRegister(CHmiMainDispatcher& md, IHmiProcUnit* unit, unsigned short type, bool reg)
{
    CHmiRegisterEvent* ev = CHmiRegisterEvent::create();
    ev->m_bRegister = reg;
    ev->m_nDispatchInfo = CHmiDispatchInfo::encode(G, type);
    ev->setProcUnit(unit);
    // The extra reference keeps the event alive across dispatch and releases it afterwards.
    ev->addRefCount();
    bool ok = md.dispatch(ev);
    ev->remRefCount();
    return ok;
}

// Sends an event of the type; returns how often it reached 'receiver'. Every
// push holds one reference ('all' are the units of the test).
size_t forward(CHmiMainDispatcher& md, unsigned short type, FakeUnit& receiver, std::vector<FakeUnit*> all = {})
{
    // The receiver is counted and cleared along with the other units.
    all.push_back(&receiver);
    size_t total = 0;
    for (FakeUnit* u : all) {
        u->clear();
    }
    CProbeEvent* ev = CProbeEvent::create();
    ev->setDispatchInfo(CHmiDispatchInfo::encode(G, type));
    // The test's own reference, the 1 in the check below.
    ev->addRefCount();
    EXPECT_TRUE(md.dispatch(ev));
    for (FakeUnit* u : all) {
        total += u->m_pushed.size();
    }
    // One reference per push: with u registered for 5 and the wildcard and other for the wildcard,
    // an event of type 5 gets 3 pushes and a count of 4.
    EXPECT_EQ(ev->getRefCount(), 1u + total);
    ev->remRefCount();
    return receiver.m_pushed.size();
}
}

TEST(MainDispatcher, RegisterEventsKeepOneEntryPerUnitAndKey)
{
    CHmiMainDispatcher md;
    FakeUnit u;
    EXPECT_TRUE(sendRegister(md, &u, 5, true));
    // A second registration of the same unit and key is refused, and the event still arrives once.
    EXPECT_FALSE(sendRegister(md, &u, 5, true));
    EXPECT_EQ(forward(md, 5, u), 1u);
    EXPECT_TRUE(sendRegister(md, &u, 5, false));
    // Unregistering a pair that is no longer there is refused.
    EXPECT_FALSE(sendRegister(md, &u, 5, false));
    EXPECT_EQ(forward(md, 5, u), 0u);
}

TEST(MainDispatcher, AUnitInBothVectorsGetsTheEventTwice)
{
    CHmiMainDispatcher md;
    FakeUnit u, other;
    sendRegister(md, &u, 5, true);
    sendRegister(md, &u, 0xFFFF, true);
    sendRegister(md, &other, 0xFFFF, true);
    // u sits in the exact vector for 5 and in the wildcard vector, so it receives the event twice.
    EXPECT_EQ(forward(md, 5, u, {&other}), 2u);
    EXPECT_EQ(forward(md, 0xFFFF, u, {&other}), 1u); // a wildcard event reaches the wildcard vector once
    // Type 6 has only wildcard registrations, so other gets it once.
    EXPECT_EQ(forward(md, 6, other, {&u}), 1u);

    // After removeProcUnit nothing reaches the unit, the others still get theirs.
    md.removeProcUnit(&u);
    EXPECT_EQ(forward(md, 5, u, {&other}), 0u);
    EXPECT_EQ(forward(md, 6, other, {&u}), 1u);
}

TEST(MainDispatcher, NullEventIsReported)
{
    CHmiMainDispatcher md;
    CHmiDiagCapture cap;
    // A null event is refused and reported.
    EXPECT_FALSE(md.dispatch(nullptr));
    EXPECT_TRUE(cap.hasAssert("0", "null-pointer passed for dispatching"));
}
