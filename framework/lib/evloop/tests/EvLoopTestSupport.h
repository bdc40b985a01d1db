#ifndef EVLOOP_TEST_SUPPORT_H
#define EVLOOP_TEST_SUPPORT_H
// Helpers shared by the event-core tests.
#include "CHmiBufferStream.h"
#include "CHmiEvent.h"
#include "IHmiDataStream.h"
#include "QTX_api.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace evltest {

// Sets a trace scope's level for the lifetime of the object (0x40 copies its
// lines to the console, where CHmiDiagCapture sees them).
class CScopeLevel {
public:
    CScopeLevel(const char* name, unsigned char level) : m_pEntry(QTX_findEntry(QTX_hash(name)))
    {
        if (m_pEntry != nullptr) {
            m_nOld = m_pEntry->ucLevel;
            __atomic_store_n(&m_pEntry->ucLevel, level, __ATOMIC_RELAXED);
        }
    }
    ~CScopeLevel()
    {
        if (m_pEntry != nullptr) {
            __atomic_store_n(&m_pEntry->ucLevel, m_nOld, __ATOMIC_RELAXED);
        }
    }
    bool found() const { return m_pEntry != nullptr; }

private:
    tagQTX_ScopeEntry* m_pEntry;
    unsigned char m_nOld = 0;
};

// The bytes an event streams with save().
inline std::vector<unsigned char> saveBytes(CHmiEvent& ev, bool* pOk = nullptr)
{
    CHmiBufferStream s;
    bool ok = ev.save(&s);
    if (pOk != nullptr) {
        *pOk = ok;
    }
    const unsigned char* p = s.getData();
    return std::vector<unsigned char>(p, p + s.getLength());
}

// A data stream over memory: reads take from 'in' (all asked bytes or, at
// the end, 0 / -1 as a socket does), writes append to 'out'. Every call is
// logged with its size; zeroAnswers makes calls for 0 bytes answer 0.
class CMemDataStream : public IHmiDataStream {
public:
    std::vector<unsigned char> in;
    size_t pos = 0;
    std::vector<unsigned char> out;
    std::vector<unsigned int> reads, writes;

    int read(void* p, unsigned int n) override
    {
        reads.push_back(n);
        if (n == 0) {
            return 0;
        }
        if (pos == in.size()) {
            return 0;
        }
        if (in.size() - pos < n) {
            pos = in.size();
            return -1;
        }
        memcpy(p, in.data() + pos, n);
        pos += n;
        return static_cast<int>(n);
    }
    int write(const void* p, unsigned int n) override
    {
        writes.push_back(n);
        const unsigned char* b = static_cast<const unsigned char*>(p);
        out.insert(out.end(), b, b + n);
        return static_cast<int>(n);
    }
    bool isOpen() const override { return true; }
    void close() override {}
};

// A test event that records its deletion.
class CProbeEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CProbeEvent)
public:
    CProbeEvent() { CProbeEvent::initEvent(); }
    ~CProbeEvent() override
    {
        if (m_pDeleted != nullptr) {
            m_pDeleted->store(true);
        }
    }
    virtual void initEvent() { m_nValue = 0; }
    virtual void freeEvent() { initEvent(); }

    int m_nValue = 0;
    std::atomic<bool>* m_pDeleted = nullptr;
};

} // namespace evltest

#endif

// ---------------------------------------------------------------- units
#include "CHmiMainDispatcher.h"
#include "CHmiProcUnit.h"
#include "CHmiSingleLock.h"

#include <future>
#include <memory>

namespace evltest {

// Carries a function to run on a unit's thread.
class CCallEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CCallEvent)
public:
    virtual void initEvent() {}
    virtual void freeEvent() {}
    std::function<void()> m_fn;
};

// A processing unit for tests: runs functions on its thread, frees its alive
// record after exit (acting as its own watchdog) and stops in its destructor.
class CTestUnit : public CHmiProcUnit {
public:
    CTestUnit(CHmiMainDispatcher& md, unsigned char id, int aliveTimeout = -1) : CHmiProcUnit(md, id)
    {
        setAliveTimeout(aliveTimeout);
    }
    ~CTestUnit() override { stopThread(true); }

    bool start(const char* name = "TestUnit") { return startThread(name, 0, 0, true); }

    // Queues fn for the unit's thread (normal queue) and returns at once.
    void post(std::function<void()> fn)
    {
        CCallEvent* ev = CCallEvent::create();
        ev->m_fn = std::move(fn);
        internalPushEvent(ev);
    }
    // Runs fn on the unit's thread and waits for it; false on time-out.
    bool call(std::function<void()> fn, unsigned int timeoutMs = 30000)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        post([fn, done] {
            fn();
            done->set_value();
        });
        return f.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }

    bool init() override
    {
        bool ok = CHmiProcUnit::init();
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._addListener(static_cast<CDelegateTarget*>(this),
                                  static_cast<CHmiDispatcher::TMethod>(&CTestUnit::onCall), CCallEvent::EVENTGROUP,
                                  0xFFFF);
        return ok;
    }
    void exit() override
    {
        SAliveRecord* pRecord = m_pAliveRecord;
        CHmiProcUnit::exit();
        if (m_bFreeAliveRecord) {
            delete pRecord;
        }
    }
    void onCall(const CHmiEvent* ev)
    {
        const CCallEvent* call = dynamic_cast<const CCallEvent*>(ev);
        if (call != nullptr && call->m_fn) {
            call->m_fn();
        }
    }

    bool m_bFreeAliveRecord = true;
};

} // namespace evltest
