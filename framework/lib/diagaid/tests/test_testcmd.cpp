// The test command service over a real variant server and real processing
// units, and the streamed form of its event.
#include "CHmiTestCmdEvent.h"
#include "CHmiTestCmdService.h"
#include "DiagAidTestSupport.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "HmiDiagCapture.h"
#include "HmiStringUtils.h"
#include "HmiTestWait.h"
#include "IHmiDataSink.h"
#include "IHmiProcUnit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace diagtest;

namespace {

// Strings of 16-bit code units, the text type the service and the event take.
typedef THmiString<unsigned short> U16;

// Builds a command text from ASCII for the tables below.
U16 u(const char* text)
{
    return toUnicodeString(text);
}

// Converts a service list to std::string values so whole lists compare with EXPECT_EQ.
std::vector<std::string> asText(const THmiList<U16>& list)
{
    std::vector<std::string> out;
    for (const U16& s : list) {
        out.push_back(toAsciiString(s).c_str());
    }
    return out;
}

// Records every test command event that reaches its unit.
class CCommandListener : public CDelegateTarget {
public:
    // One received event: its text, its dispatch info, and the sending unit's id (0 when the event
    // carries no unit).
    struct SReceived {
        std::string text;
        unsigned int dispatchInfo;
        unsigned char sender;
    };
    // Registers onCommand for the whole test-command group with the wildcard, so every such event
    // pushed to that unit reaches the listener. The rig and the tests call attach and detach
    // through the unit's call().
    void attach(IHmiProcUnit& unit)
    {
        registerHmiEvent(&unit, this, &CCommandListener::onCommand, CHmiTestCmdEvent::EVENTGROUP, DISPATCH_WILDCARD);
    }
    void detach(IHmiProcUnit& unit)
    {
        unregisterHmiEvent(&unit, this, &CCommandListener::onCommand, CHmiTestCmdEvent::EVENTGROUP,
                           DISPATCH_WILDCARD);
    }
    // Returns a copy taken under the mutex, because onCommand appends on the unit's thread while
    // tests read on their own thread.
    std::vector<SReceived> received() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_received;
    }
    // Polls received() until an entry with exactly this text appears, and returns waitUntil's
    // result.
    bool waitFor(const std::string& text) const
    {
        return hmitest::waitUntil([&] {
            for (const SReceived& r : received()) {
                if (r.text == text) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    void onCommand(const CHmiEvent* pEvent)
    {
        // ASSERT_NE in a void method returns early on failure, so nothing is recorded for an event
        // of another type.
        const CHmiTestCmdEvent* p = dynamic_cast<const CHmiTestCmdEvent*>(pEvent);
        ASSERT_NE(p, nullptr);
        std::lock_guard<std::mutex> l(m_mutex);
        m_received.push_back(SReceived{toAsciiString(p->getCommand()).c_str(), p->getDispatchInfo(),
                                       p->getProcUnit() != nullptr ? p->getProcUnitID() : static_cast<unsigned char>(0)});
    }

    // Mutable so the const received() can lock it.
    mutable std::mutex m_mutex;
    std::vector<SReceived> m_received;
};

// A variant server over 'coding' (none: no variant server), the service,
// a sending unit and a listening unit.
class CServiceRig {
public:
    // Members are built in declaration order, so the variant server host and dispatcher exist
    // before the two units that take the dispatcher. The ids 100 and 101 are the sender values the
    // tests expect.
    explicit CServiceRig(const Blocks* pCoding) : m_host(pCoding), m_sender(m_md, 100), m_listening(m_md, 101)
    {
        m_sender.start("DiagSender");
        m_listening.start("DiagListener");
        // Attached on the listening unit's own thread.
        m_listening.call([this] { m_listener.attach(m_listening); });
    }
    // The listener is detached while its unit still runs, and only then are both threads stopped.
    ~CServiceRig()
    {
        m_listening.call([this] { m_listener.detach(m_listening); });
        m_sender.stopThread(true);
        m_listening.stopThread(true);
    }
    CHmiTestCmdService service;
    CCommandListener& listener() { return m_listener; }
    CTestUnit& sender() { return m_sender; }
    CHmiMainDispatcher& mainDispatcher() { return m_md; }

    // Sends a marker event straight from the sending unit: every event
    // invoked before it on that unit has arrived once the marker has.
    bool marker(const char* text)
    {
        // The event is created and sent on the sending unit's thread. The result is true only if
        // sending succeeded and the listener then saw the text.
        bool sent = false;
        m_sender.call([&] {
            CHmiTestCmdEvent* ev = CHmiTestCmdEvent::create();
            ev->setCommand(u(text));
            sent = m_sender.sendEvent(ev);
        });
        return sent && m_listener.waitFor(text);
    }

private:
    CCodingHost m_host;
    CHmiMainDispatcher m_md;
    CTestUnit m_sender;
    CTestUnit m_listening;
    CCommandListener m_listener;
};

const Blocks& enabledCoding()
{
    // A function-local static, built once and shared by the tests, with only the test-command
    // feature set.
    static const Blocks blocks = codingWith({CHmiTestCmdService::TESTCMD_VARIANT});
    return blocks;
}

// Checks the fixtures themselves: enabledCoding sets the feature and validCoding does not.
TEST(TestCmdService, TheSampleCodingFixtureEnablesTheService)
{
    {
        CCodingHost host(&enabledCoding());
        ASSERT_NE(host.server(), nullptr);
        EXPECT_TRUE(host.server()->isVariantSet(CHmiTestCmdService::TESTCMD_VARIANT));
    }
    // The default valid coding, which this test shows leaves the feature unset, used for the "off"
    // cases.
    const Blocks valid = coding_test::validCoding();
    CCodingHost off(&valid);
    EXPECT_FALSE(off.server()->isVariantSet(CHmiTestCmdService::TESTCMD_VARIANT));
}

TEST(TestCmdService, RegistrationKeepsTheListSortedAndRefusesDuplicatesAndStrangers)
{
    CServiceRig rig(&enabledCoding());
    const char kDuplicate[] = "This CHmiString is already registered!";
    const char kStranger[] = "Can not unregister CHmiStrings that have not been registered!";
    // Each step gives an operation, its text, the expected return value, the expected report
    // message (or none) and the whole list afterwards. The list stays sorted by code unit, so ""
    // comes first, "B" before "a", and "a" before "ab" before "b".
    struct Step {
        char op; // r register, u unregister
        const char* text;
        bool result;
        const char* report; // nullptr: none
        std::vector<std::string> list;
    } steps[] = {
        {'r', "b", true, nullptr, {"b"}},
        {'r', "a", true, nullptr, {"a", "b"}},
        {'r', "a", false, kDuplicate, {"a", "b"}},
        {'r', "B", true, nullptr, {"B", "a", "b"}},   // code units: 'B' < 'a'
        {'r', "ab", true, nullptr, {"B", "a", "ab", "b"}},
        {'r', "", true, nullptr, {"", "B", "a", "ab", "b"}},
        {'u', "x", false, kStranger, {"", "B", "a", "ab", "b"}},
        {'u', "A", false, kStranger, {"", "B", "a", "ab", "b"}}, // exact comparison
        {'u', "a", true, nullptr, {"", "B", "ab", "b"}},
        {'u', "a", false, kStranger, {"", "B", "ab", "b"}},
        {'r', "a", true, nullptr, {"", "B", "a", "ab", "b"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(1, s.op) + " '" + s.text + "'");
        CHmiDiagCapture cap;
        // Each step is checked against a fresh capture, so only its own report is counted.
        const bool r = s.op == 'r' ? rig.service.registerTestCmd(u(s.text)) : rig.service.unregisterTestCmd(u(s.text));
        EXPECT_EQ(r, s.result);
        const auto reports = cap.asserts();
        if (s.report == nullptr) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            // A refused register or unregister reports an assertion with expression "false" and
            // the step's message.
            EXPECT_EQ(reports[0].expression, "false");
            EXPECT_EQ(reports[0].message, s.report);
            EXPECT_EQ(reports[0].file, "framework/lib/diagaid/CHmiTestCmdService");
        }
        EXPECT_EQ(asText(rig.service.getTestCmds()), s.list);
    }
    // Code units above 0x7F sort by their value too.
    EXPECT_TRUE(rig.service.registerTestCmd(U16(std::basic_string<unsigned short>{0x00E4})));
    // After 0x00E4, 0xFFFF and 0x0100 the list holds the five earlier entries plus these three,
    // which is eight. 0xFFFF is the highest code unit, so it must be last.
    EXPECT_TRUE(rig.service.registerTestCmd(U16(std::basic_string<unsigned short>{0xFFFF})));
    EXPECT_TRUE(rig.service.registerTestCmd(U16(std::basic_string<unsigned short>{0x0100})));
    const THmiList<U16> list = rig.service.getTestCmds();
    ASSERT_EQ(list.getCount(), 8u);
    EXPECT_EQ(list.getTail().c_str()[0], 0xFFFF);
}

TEST(TestCmdService, InvokeSendsTheTextToEveryListenerWhetherRegisteredOrNot)
{
    CServiceRig rig(&enabledCoding());
    // A second unit with its own listener shows that an invoked command goes to every attached
    // listener, not just one.
    CTestUnit second(rig.mainDispatcher(), 102);
    CCommandListener other;
    ASSERT_TRUE(second.start("DiagSecond"));
    ASSERT_TRUE(second.call([&] { other.attach(second); }));

    ASSERT_TRUE(rig.service.registerTestCmd(u("known")));
    // "z" was never registered, yet it must still be sent and received like "known".
    for (const char* text : {"z", "known"}) {
        bool sent = false;
        ASSERT_TRUE(rig.sender().call([&] { sent = rig.service.invokeTestCmd(u(text)); }));
        EXPECT_TRUE(sent) << text;
    }
    ASSERT_TRUE(rig.listener().waitFor("known"));
    ASSERT_TRUE(other.waitFor("known"));
    for (const CCommandListener* l : {&rig.listener(), &other}) {
        const auto got = l->received();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].text, "z");
        EXPECT_EQ(got[1].text, "known");
        for (const auto& r : got) {
            // Every delivery carries the group's wildcard dispatch info and sender 100, the unit
            // the commands were invoked on.
            EXPECT_EQ(r.dispatchInfo, CHmiDispatchInfo::encode(CHmiTestCmdEvent::EVENTGROUP, DISPATCH_WILDCARD));
            EXPECT_EQ(r.sender, 100);
        }
    }
    // Invoking does not register.
    EXPECT_EQ(asText(rig.service.getTestCmds()), std::vector<std::string>{"known"});
    // Detached on the second unit's thread before the unit and the listener go out of scope.
    second.call([&] { other.detach(second); });
}

TEST(TestCmdService, InvokeOnAThreadWithoutAUnitFailsAndReleasesTheEvent)
{
    CServiceRig rig(&enabledCoding());
    // A plain thread and the test's own thread have no processing unit.
    bool fromThread = true;
    // A plain std::thread has no processing unit, so the invoke must fail there.
    std::thread t([&] { fromThread = rig.service.invokeTestCmd(u("lost")); });
    t.join();
    EXPECT_FALSE(fromThread);
    // The test's own thread has no unit either.
    EXPECT_FALSE(rig.service.invokeTestCmd(u("lost")));
    // The marker gives the listener a known event, so afterwards the list can be checked to hold
    // only it.
    ASSERT_TRUE(rig.marker("after"));
    const auto got = rig.listener().received();
    ASSERT_EQ(got.size(), 1u); // the event was freed (the leak check sees it), never sent
    EXPECT_EQ(got[0].text, "after");
}

TEST(TestCmdService, WithoutTheCodingFeatureEveryOperationFailsQuietly)
{
    // The valid coding leaves the test-command feature unset; the second case has no variant
    // server at all.
    const Blocks off = coding_test::validCoding();
    struct Case {
        const char* name;
        const Blocks* coding;
    } cases[] = {{"feature not set", &off}, {"no variant server", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServiceRig rig(c.coding);
        CHmiDiagCapture cap;
        EXPECT_FALSE(rig.service.registerTestCmd(u("a")));
        EXPECT_FALSE(rig.service.unregisterTestCmd(u("a")));
        bool sent = true;
        ASSERT_TRUE(rig.sender().call([&] { sent = rig.service.invokeTestCmd(u("a")); }));
        EXPECT_FALSE(sent);
        EXPECT_TRUE(rig.service.getTestCmds().isEmpty());
        EXPECT_TRUE(cap.asserts().empty());
        // Only the marker may arrive; the "a" invoke must not have reached the listener.
        ASSERT_TRUE(rig.marker("marker"));
        const auto got = rig.listener().received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, "marker");
    }
}

TEST(TestCmdService, ConcurrentUseFromUnitsAndThreadsLosesNothing)
{
    CServiceRig rig(&enabledCoding());
    CTestUnit second(rig.mainDispatcher(), 103);
    ASSERT_TRUE(second.start("DiagSecond"));
    // Two threads register 200 texts each, and two units invoke 200 texts each, which gives 400
    // expected deliveries.
    const int kEach = 200;
    std::atomic<int> failed(0);
    auto invokeAll = [&](const char* prefix) {
        for (int i = 0; i < kEach; ++i) {
            if (!rig.service.invokeTestCmd(u((std::string(prefix) + std::to_string(i)).c_str()))) {
                ++failed;
            }
        }
    };
    // Two units invoke while two plain threads register and unregister.
    std::thread regA([&] {
        // Each "a" text is registered and removed at once, so none of them should be left.
        for (int i = 0; i < kEach; ++i) {
            const U16 c = u(("a" + std::to_string(i)).c_str());
            if (!rig.service.registerTestCmd(c) || !rig.service.unregisterTestCmd(c)) {
                ++failed;
            }
        }
    });
    // The "b" texts stay registered; they are the only entries left at the end.
    std::thread regB([&] {
        for (int i = 0; i < kEach; ++i) {
            if (!rig.service.registerTestCmd(u(("b" + std::to_string(i)).c_str()))) {
                ++failed;
            }
        }
    });
    // Invoking runs inside the unit's thread through call(), with a long 120000 limit, so the
    // event has a sender unit.
    std::thread unitA([&] { rig.sender().call([&] { invokeAll("x"); }, 120000); });
    std::thread unitB([&] { second.call([&] { invokeAll("y"); }, 120000); });
    regA.join();
    regB.join();
    unitA.join();
    unitB.join();
    EXPECT_EQ(failed.load(), 0);
    // Only the rig's listening unit is attached here, so it must get all 2 × 200 = 400 x and y
    // events.
    ASSERT_TRUE(hmitest::waitUntil([&] { return rig.listener().received().size() == 2u * kEach; }, 60000));
    // Each unit's commands arrive in the order it sent them.
    int nextX = 0;
    // Events from one unit must arrive in sending order; entries from the two units may
    // interleave.
    int nextY = 0;
    for (const auto& r : rig.listener().received()) {
        if (r.text[0] == 'x') {
            EXPECT_EQ(r.text, "x" + std::to_string(nextX++));
            EXPECT_EQ(r.sender, 100);
        } else {
            EXPECT_EQ(r.text, "y" + std::to_string(nextY++));
            EXPECT_EQ(r.sender, 103);
        }
    }
    // The list ends with b0 to b199 only, sorted as strings, so "b0" comes first ("b1" and "b10"
    // sort after it).
    const auto list = asText(rig.service.getTestCmds());
    ASSERT_EQ(list.size(), static_cast<size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(list.front(), "b0");
}

TEST(TestCmdService, ServicesCreatedAndDestroyedInALoopLeaveNothingBehind)
{
    CServiceRig rig(&enabledCoding());
    // Each pass builds and drops its own service while the rig keeps the feature coded, so
    // registration works. The invoke fails on this unit-less thread and its event is freed.
    for (int i = 0; i < 1000; ++i) {
        CHmiTestCmdService s;
        ASSERT_TRUE(s.registerTestCmd(u("a")));
        ASSERT_TRUE(s.registerTestCmd(u("b")));
        ASSERT_TRUE(s.unregisterTestCmd(u("a")));
        ASSERT_FALSE(s.invokeTestCmd(u("c"))); // no unit on this thread: freed again
    }
}

// ---------------------------------------------------------------- the event

std::vector<unsigned char> saved(CHmiTestCmdEvent& ev, bool& ok)
{
    // Saves into a growing buffer, reports save()'s result through ok, and returns a copy of the
    // bytes written.
    CHmiBufferStream s;
    ok = ev.save(&s);
    return std::vector<unsigned char>(s.getData(), s.getData() + s.getLength());
}

TEST(TestCmdEvent, SavedAndLoadedBackCarriesDispatchInfoAndText)
{
    // The texts cover the empty text, one unit, plain ASCII, raw code units (including surrogates
    // and an inner 0), and 0xFFFF units, the most a 16-bit length can state.
    const std::basic_string<unsigned short> texts[] = {
        {},
        {'z'},
        {'p', 'i', 'n', 'g', ' ', '1'},
        {0x00E4, 0xD83D, 0xDE00, 0xFFFF, 0x0000, 'x'}, // code units as they are, an inner 0 too
        std::basic_string<unsigned short>(0xFFFF, 'w'), // the longest text the form holds
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        CHmiTestCmdEvent* out = CHmiTestCmdEvent::create();
        // An arbitrary dispatch value that the round trip must keep unchanged.
        out->setDispatchInfo(0x12340007);
        out->setCommand(U16(text));
        bool ok = false;
        const std::vector<unsigned char> bytes = saved(*out, ok);
        ASSERT_TRUE(ok);
        // Layout: 12 bytes before the length, a two-byte big-endian count, then two bytes per code
        // unit. For "z" that is 12 + 2 + 2 = 16 bytes, with bytes[12] = 0 and bytes[13] = 1.
        ASSERT_EQ(bytes.size(), 12u + 2u + 2u * text.size());
        EXPECT_EQ(bytes[12], static_cast<unsigned char>(text.size() >> 8)); // length, high byte first
        EXPECT_EQ(bytes[13], static_cast<unsigned char>(text.size()));

        CHmiTestCmdEvent* in = CHmiTestCmdEvent::create();
        CHmiBufferStreamRO s(bytes.data(), static_cast<unsigned int>(bytes.size()));
        EXPECT_TRUE(in->load(&s));
        EXPECT_EQ(in->getDispatchInfo(), 0x12340007u);
        EXPECT_TRUE(in->getCommand() == out->getCommand());
        EXPECT_EQ(s.tell(), s.getSize());
        out->deleteEvent();
        in->deleteEvent();
    }
    // A text longer than the form holds is not saved as a wrong one.
    CHmiTestCmdEvent* tooLong = CHmiTestCmdEvent::create();
    // 0x10000 units do not fit the two-byte count, so save must report failure.
    tooLong->setCommand(U16(std::basic_string<unsigned short>(0x10000, 'w')));
    bool ok = true;
    saved(*tooLong, ok);
    EXPECT_FALSE(ok);
    tooLong->deleteEvent();
}

TEST(TestCmdEvent, CutOrOverannouncedStreamsFailAndKeepTheText)
{
    CHmiTestCmdEvent* out = CHmiTestCmdEvent::create();
    out->setCommand(u("coding"));
    bool ok = false;
    std::vector<unsigned char> bytes = saved(*out, ok);
    ASSERT_TRUE(ok);
    // Every proper prefix of a valid save, from 0 bytes up to one byte short, must fail to load
    // and leave the earlier text in place.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        CHmiTestCmdEvent* in = CHmiTestCmdEvent::create();
        in->setCommand(u("before"));
        CHmiBufferStreamRO s(bytes.data(), static_cast<unsigned int>(n));
        EXPECT_FALSE(in->load(&s));
        EXPECT_EQ(std::string(toAsciiString(in->getCommand()).c_str()), "before");
        in->deleteEvent();
    }
    // A length far beyond the bytes that follow.
    bytes[12] = 0xFF;
    // The count now claims 0xFFFF units while only the six of "coding" follow.
    bytes[13] = 0xFF;
    CHmiTestCmdEvent* in = CHmiTestCmdEvent::create();
    CHmiBufferStreamRO s(bytes.data(), static_cast<unsigned int>(bytes.size()));
    EXPECT_FALSE(in->load(&s));
    in->deleteEvent();
    out->deleteEvent();
}

TEST(TestCmdEvent, TravelsInAnEventFrameByItsClassName)
{
    // The group's string equals the class name, the name an event frame carries to decode it back.
    EXPECT_STREQ(CHmiDispatchInfo::getEventGroupString(CHmiTestCmdEvent::EVENTGROUP), "CHmiTestCmdEvent");
    CHmiTestCmdEvent* out = CHmiTestCmdEvent::create();
    EXPECT_EQ(out->getDispatchInfo(), CHmiDispatchInfo::encode(CHmiTestCmdEvent::EVENTGROUP, DISPATCH_WILDCARD));
    EXPECT_STREQ(out->getClassInfo().getClassName(), "CHmiTestCmdEvent");
    EXPECT_EQ(out->getClassSize(), sizeof(CHmiTestCmdEvent));
    out->setCommand(u("languages"));
    CHmiBufferStream frame;
    ASSERT_TRUE(IHmiDataSink::encode(frame, *out));
    // Decoding starts after the frame header, at the encoded event itself.
    CHmiBufferStreamRO rest(frame.getData() + IHmiDataSink::FRAME_HEADER_SIZE,
                            frame.getLength() - IHmiDataSink::FRAME_HEADER_SIZE);
    CHmiEvent* pDecoded = nullptr;
    ASSERT_TRUE(IHmiDataSink::decodeEvent(rest, &pDecoded));
    CHmiTestCmdEvent* in = dynamic_cast<CHmiTestCmdEvent*>(pDecoded);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->getCommand() == out->getCommand());
    EXPECT_EQ(in->getDispatchInfo(), out->getDispatchInfo());
    // The decoded event is released through its reference count, while the created one is released
    // with deleteEvent.
    pDecoded->remRefCount();
    out->deleteEvent();
}

} // namespace
