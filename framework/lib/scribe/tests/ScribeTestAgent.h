// A trace agent for the log tests: the trace client is opened against the
// qtxapi tests' agent, and the events of each test are collected up to a
// marker event, so that a test sees exactly what its lines sent.
#pragma once

#include "HmiTestWait.h"
#include "QTX_os.h"
#include "QTX_protocol.h"
#include "Scribe.h"
#include "TestAgent.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace scribetest {

struct Event {
    uint32_t nEntry;
    int nKind; // QTX_LVL_TRACE, QTX_LVL_WARNING, QTX_LVL_ERROR, ...
    std::string text;
};

// Scope filters are process-wide: each test names its own type and sets the
// min level it needs.
template <class T>
scribe::QtxScope* scopeOf(scribe::ELogLevel eMinLevel, const char* file = "framework/lib/scribe/tests/x")
{
    scribe::QtxScope* scope = scribe::ScopeCache<scribe::QtxBackend>::get(typeid(T), file);
    scope->setMinLevel(eMinLevel);
    return scope;
}

class AgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv(QTX_AGENT_DEVICE_ENV, agent.path().c_str(), 1);
        ASSERT_EQ(QTX_open("scribetest", 4096, nullptr, nullptr), 1);
        opened = true;
        ASSERT_GE(agent.finishRegistration(), 0);
    }
    void TearDown() override
    {
        if (opened) {
            EXPECT_EQ(QTX_close(), 1);
        }
    }

    // Every trace event up to a marker sent now (in order of arrival). Each
    // thread's events keep their order, but threads are sent in turn: the
    // marker goes out once every event traced before it has been written, so
    // the lines of a thread that has ended come before it.
    std::vector<Event> collect()
    {
        static QTX_CppScopeEntry s_marker("ScribeTest_Marker", 0x04);
        EXPECT_TRUE(hmitest::waitUntil([] { return QTX_agentQueueSize() == 0; }, 30000));
        EXPECT_GE(QTX_trace(&s_marker, "end"), 0);
        std::vector<Event> events;
        qtxtest::Msg m;
        while (agent.nextEvent(m)) {
            if (m.type != QTX_MSG_TRACE) {
                continue;
            }
            if (m.u32(0) == s_marker.uiId) {
                return events;
            }
            events.push_back(Event{m.u32(0), m.payload[12], m.str(13)});
        }
        ADD_FAILURE() << "the marker did not arrive";
        return events;
    }

    qtxtest::TestAgent agent;
    bool opened = false;
};

} // namespace scribetest
