// Events, event groups and the event catalogue.
#include "CDelegateAutocallEvent.h"
#include "CHmiAliveEvent.h"
#include "CHmiDiagEvent.h"
#include "CHmiDispatchInfo.h"
#include "CHmiEntertainmentEvent.h"
#include "CHmiExtNodeEvent.h"
#include "CHmiInitEvent.h"
#include "CHmiKillEvent.h"
#include "CHmiRegisterEvent.h"
#include "CKXKAudioServiceEvent.h"
#include "CXUIEntertainmentInfoEvent.h"
#include "CXuiEntryPointEvent.h"
#include "EvLoopTestSupport.h"
#include "HmiDiagCapture.h"
#include "HmiStreamIO.h"
#include "HmiStringUtils.h"
#include "HmiTime.h"

#include <gtest/gtest.h>

#include "CHmiCRC16.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <functional>
#include <list>
#include <memory>

using evltest::CProbeEvent;
using evltest::saveBytes;
// Streamed images as plain bytes.
typedef std::vector<unsigned char> Bytes;

namespace {
// Width of the base part of every streamed event: dispatch info and the unit pointer.
const size_t kBaseBytes = 4 + 8;

// Turns an ASCII literal into the 16-bit string type used by the events' string fields.
THmiString<unsigned short> W(const char* s)
{
    return toUnicodeString(s);
}
}

TEST(EventGroups, RegisteringANameTwiceGivesTheSameIdAndOneWarning)
{
    // The registry never shrinks: every round of the test takes a name whose
    // group nobody registered yet. The names live as long as the registry.
    static std::list<std::string> s_names;
    // Starts at the count of names used so far, so a repeated run of the test looks at fresh
    // names.
    unsigned int nSuffix = static_cast<unsigned int>(s_names.size());
    std::string name;
    unsigned short nGroup = 0;
    // Group ids are CRC16 of the name; the loop picks a name whose id is nonzero and not yet
    // registered.
    do {
        name = "CEvlTestDuplicateGroupEvent" + std::to_string(nSuffix++);
        nGroup = CHmiCRC16::calculate(name.c_str(), static_cast<unsigned int>(name.size()));
    } while (nGroup == 0 || CHmiDispatchInfo::getEventGroupString(nGroup) != nullptr);
    // std::list never moves its elements, so the c_str pointer handed to the registry stays valid
    // for the rest of the process.
    s_names.push_back(name);
    const char* kName = s_names.back().c_str();

    // Sets the trace level of the named scope for this test; found() reports whether that scope
    // exists.
    evltest::CScopeLevel level("EvLoop_CHmiDispatchInfo", 0x20 | 0x40);
    ASSERT_TRUE(level.found());
    CHmiDiagCapture cap;
    unsigned short first = CHmiDispatchInfo::registerEventGroupID(kName);
    // Registering the same name again returns the same id with one warning print and no assertion.
    unsigned short second = CHmiDispatchInfo::registerEventGroupID(kName);
    EXPECT_NE(first, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cap.prints(), std::vector<std::string>{"Duplicate registration of event '" + name + "'!"});
    EXPECT_TRUE(cap.asserts().empty());
    // The registry keeps the very pointer registered first.
    EXPECT_EQ(CHmiDispatchInfo::getEventGroupString(first), kName);
}

TEST(EventGroups, ClassGroupsAreRegisteredAtLoadAndUnknownGroupsAreNull)
{
    EXPECT_NE(CHmiKillEvent::EVENTGROUP, 0);
    EXPECT_STREQ(CHmiDispatchInfo::getEventGroupString(CHmiKillEvent::EVENTGROUP), "CHmiKillEvent");
    // The class group equals CRC16 of the class name; 13 is that name's length.
    EXPECT_EQ(CHmiKillEvent::EVENTGROUP, CHmiCRC16::calculate("CHmiKillEvent", 13));
    // Find an identifier nobody registered.
    unsigned short unknown = 1;
    while (CHmiDispatchInfo::getEventGroupString(unknown) != nullptr) {
        ++unknown;
    }
    EXPECT_EQ(CHmiDispatchInfo::getEventGroupString(unknown), nullptr);
}

TEST(EventGroups, NullAndEmptyNamesAreReportedAndGiveZero)
{
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {{nullptr, "Failed to register event '(nul)'!"}, {"", "Failed to register event ''!"}};
    for (const Case& c : cases) {
        CHmiDiagCapture cap;
        EXPECT_EQ(CHmiDispatchInfo::registerEventGroupID(c.name), 0);
        auto reports = cap.asserts();
        // Two reports: the argument check, then the check on the resulting key.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].expression, "nullptr != pEventGroupString && 0 < strlen( pEventGroupString )");
        EXPECT_EQ(reports[0].file, "framework/lib/evloop/CHmiDispatchInfo");
        EXPECT_EQ(reports[1].expression, "0 != nKey");
        EXPECT_EQ(reports[1].message, c.message);
        EXPECT_TRUE(cap.printed("ASSERTION FAILED: 0 != nKey"));
    }
}

TEST(EventGroups, EncodeAndDecode)
{
    unsigned int info = CHmiDispatchInfo::encode(0x1234, 0xFFFF);
    // The group fills the upper 16 bits and the type the lower 16.
    EXPECT_EQ(info, 0x1234FFFFu);
    unsigned short g = 0, t = 0;
    CHmiDispatchInfo::decode(0xABCD0005u, g, t);
    EXPECT_EQ(g, 0xABCD);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(CHmiDispatchInfo::decodeType(0xABCD0005u), 5);
}

TEST(Event, CreateSetsTheWildcardOfTheGroupAndFreshBaseFields)
{
    CHmiKillEvent* ev = CHmiKillEvent::create();
    // create() sets the type to the group's wildcard 0xFFFF.
    EXPECT_EQ(ev->getDispatchInfo(), CHmiDispatchInfo::encode(CHmiKillEvent::EVENTGROUP, 0xFFFF));
    // A new event holds no reference until someone takes one.
    EXPECT_EQ(ev->getRefCount(), 0u);
    EXPECT_EQ(ev->getProcUnit(), nullptr);
    EXPECT_EQ(ev->getTimestamp(), 0u);
    EXPECT_EQ(ev->m_nValue1, 0xFF);
    EXPECT_EQ(ev->m_nValue2, 2u);
    EXPECT_EQ(ev->subtype(), "");
    EXPECT_EQ(ev->toRegisterEvent(), nullptr);
    EXPECT_FALSE(ev->isControllerEvent());
    EXPECT_STREQ(ev->getClassInfo().getClassName(), "CHmiKillEvent");
    EXPECT_EQ(ev->getClassSize(), sizeof(CHmiKillEvent));
    ev->deleteEvent();

    CHmiRegisterEvent* reg = CHmiRegisterEvent::create();
    EXPECT_EQ(reg->toRegisterEvent(), reg);
    reg->deleteEvent();
}

TEST(Event, TheLastReleaseDeletesTheEvent)
{
    std::atomic<bool> deleted(false);
    CProbeEvent* ev = CProbeEvent::create();
    // The probe sets this flag when it is deleted.
    ev->m_pDeleted = &deleted;
    ev->addRefCount();
    ev->addRefCount();
    EXPECT_EQ(ev->getRefCount(), 2u);
    ev->remRefCount();
    EXPECT_FALSE(deleted.load());
    EXPECT_EQ(ev->getRefCount(), 1u);
    ev->remRefCount();
    EXPECT_TRUE(deleted.load());
}

TEST(Event, ConcurrentReleasesDeleteExactlyOnce)
{
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> deleted(false);
        CProbeEvent* ev = CProbeEvent::create();
        ev->m_pDeleted = &deleted;
        // Four references released from four threads; 50 rounds give the race more chances to
        // show.
        for (int i = 0; i < 4; ++i) {
            ev->addRefCount();
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([ev] { ev->remRefCount(); });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_TRUE(deleted.load());
    }
}

TEST(Event, BaseSaveAndLoad)
{
    CHmiInitEvent ev;
    ev.setDispatchInfo(0x11223344);
    // The pointer is never dereferenced; it shows up as eight big-endian bytes in the image.
    ev.setProcUnit(reinterpret_cast<IHmiProcUnit*>(0x1000));
    ev.m_nValue = 0xA0B0C0D0;
    Bytes b = saveBytes(ev);
    // Dispatch info as four big-endian bytes, then the unit pointer in eight, then m_nValue in
    // four.
    Bytes expected = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0xA0, 0xB0, 0xC0, 0xD0};
    EXPECT_EQ(b, expected);

    CHmiBufferStream s(b.data(), static_cast<unsigned int>(b.size()));
    CHmiInitEvent loaded;
    ASSERT_TRUE(loaded.load(&s));
    EXPECT_EQ(loaded.getDispatchInfo(), 0x11223344u);
    EXPECT_EQ(loaded.m_nValue, 0xA0B0C0D0u);
    // load() leaves the event holding one reference.
    EXPECT_EQ(loaded.getRefCount(), 1u); // the loader holds it
    // A unit reference read from a stream names nothing here.
    EXPECT_EQ(loaded.getProcUnit(), nullptr);
}

TEST(Event, LoadOfAStreamWithOnlyTheDispatchInfoFails)
{
    Bytes b = {0x11, 0x22, 0x33, 0x44};
    // Only four of the twelve base bytes: the load fails and takes no reference.
    CHmiBufferStream s(b.data(), 4);
    CHmiExtNodeEvent ev;
    EXPECT_FALSE(ev.load(&s));
    EXPECT_EQ(ev.getRefCount(), 0u);
}

TEST(Event, ToStringShowsTheNameInTwentyColumnsThenTheStreamedBytes)
{
    CHmiKillEvent* ev = CHmiKillEvent::create();
    ev->setDispatchInfo(0x0102FFFF);
    std::string text = toAsciiString(ev->toString()).c_str();
    // The class name padded to 20 columns between bars, then each streamed byte in hex followed by
    // a space: 12 base bytes, then the kill event's five, ff 00 00 00 02.
    EXPECT_EQ(text, "|CHmiKillEvent       |01 02 ff ff 00 00 00 00 00 00 00 00 ff 00 00 00 02 ");
    ev->deleteEvent();

    // A name longer than 20 characters: its first 20, then only what follows the name.
    CXUIEntertainmentInfoEvent info;
    info.setDispatchInfo(0x0A0B0C0D);
    text = toAsciiString(info.toString()).c_str();
    // Cut to 20 characters; the 16 bytes are 12 of base plus the four-byte entry count, 0.
    EXPECT_EQ(text, "|CXUIEntertainmentInf|0a 0b 0c 0d 00 00 00 00 00 00 00 00 00 00 00 00 ");
}

TEST(Event, PrintWritesDirectionPidAndText)
{
    CHmiExtNodeEvent ev;
    ev.setDispatchInfo(0x00010002);
    CHmiDiagCapture cap;
    // true prints with '<' and false with '>', each followed by the PID and "s".
    ev.print(true);
    ev.print(false);
    auto lines = cap.prints();
    ASSERT_EQ(lines.size(), 2u);
    std::string tail = "|CHmiExtNodeEvent    |00 01 00 02 00 00 00 00 00 00 00 00 ";
    EXPECT_EQ(lines[0], "<[" + std::to_string(processGetPID()) + "s]" + tail);
    EXPECT_EQ(lines[1], ">[" + std::to_string(processGetPID()) + "s]" + tail);
}

// ---------------------------------------------------------------- catalogue

namespace {
struct CatalogueCase {
    const char* name;
    // Returns an event whose fields are set, created through create().
    std::function<CHmiEvent*()> make;   // a filled event
    // The bytes expected after the 12 base bytes.
    Bytes own;                          // its streamed own fields
    std::function<CHmiEvent*()> blank;  // an empty event to load into
};

std::vector<CatalogueCase> catalogueCases()
{
    std::vector<CatalogueCase> cases;
    // m_nValue1 0xFF is streamed as one byte and m_nValue2 2 as four.
    cases.push_back({"kill defaults", [] { return CHmiKillEvent::create(); }, {0xFF, 0, 0, 0, 2},
                     [] { return new CHmiKillEvent(); }});
    cases.push_back({"init", [] {
                         auto* e = CHmiInitEvent::create();
                         e->m_nValue = 7;
                         return e;
                     },
                     {0, 0, 0, 7}, [] { return new CHmiInitEvent(); }});
    // m_bAlive is not streamed; only the base part is written.
    cases.push_back({"alive (base only)", [] {
                         auto* e = CHmiAliveEvent::create();
                         e->m_bAlive = true;
                         return e;
                     },
                     {}, [] { return new CHmiAliveEvent(); }});
    cases.push_back({"ext node (base only)", [] {
                         auto* e = CHmiExtNodeEvent::create();
                         e->m_nValue = 9;
                         return e;
                     },
                     {}, [] { return new CHmiExtNodeEvent(); }});
    cases.push_back({"register", [] {
                         auto* e = CHmiRegisterEvent::create();
                         e->m_bRegister = false;
                         // m_bRegister false streams as four zero bytes, then the dispatch info
                         // big-endian.
                         e->m_nDispatchInfo = 0x12340005;
                         return e;
                     },
                     {0, 0, 0, 0, 0x12, 0x34, 0x00, 0x05}, [] { return new CHmiRegisterEvent(); }});
    // An empty string is a zero 16-bit length, then m_nValue1 0xFF, m_eValue2 and m_nValue3 as one
    // byte each.
    cases.push_back({"audio defaults", [] { return CKXKAudioServiceEvent::create(); }, {0, 0, 0xFF, 0, 0},
                     [] { return new CKXKAudioServiceEvent(); }});
    cases.push_back({"audio", [] {
                         auto* e = CKXKAudioServiceEvent::create();
                         e->m_strValue = W("ab");
                         e->m_nValue1 = 3;
                         // 0x105 is streamed as its low byte 05, as the expected image shows.
                         e->m_eValue2 = static_cast<CKXKAudioServiceEvent::EKXKAudioServiceValue>(0x105);
                         e->m_nValue3 = 4;
                         return e;
                     },
                     {0, 2, 0, 'a', 0, 'b', 3, 0x05, 4}, [] { return new CKXKAudioServiceEvent(); }});
    // m_nValue in four bytes, then the payload length in four bytes, then the payload.
    cases.push_back({"diag empty payload", [] {
                         auto* e = CHmiDiagEvent::create();
                         e->m_nValue = 0x01020304;
                         return e;
                     },
                     {1, 2, 3, 4, 0, 0, 0, 0}, [] { return new CHmiDiagEvent(); }});
    cases.push_back({"diag payload", [] {
                         auto* e = CHmiDiagEvent::create();
                         e->m_nValue = 5;
                         e->m_Payload.append("xyz", 3);
                         return e;
                     },
                     {0, 0, 0, 5, 0, 0, 0, 3, 'x', 'y', 'z'}, [] { return new CHmiDiagEvent(); }});
    cases.push_back({"entertainment", [] {
                         auto* e = CHmiEntertainmentEvent::create();
                         e->m_nValue = 6;
                         // A 16-bit length, then each character as two big-endian bytes.
                         e->m_strValue = W("q");
                         return e;
                     },
                     {0, 0, 0, 6, 0, 1, 0, 'q'}, [] { return new CHmiEntertainmentEvent(); }});
    cases.push_back({"entry point", [] {
                         auto* e = CXuiEntryPointEvent::create();
                         e->m_strValue = W("e");
                         e->m_nValue1 = 1;
                         e->m_nValue2 = 2;
                         e->m_nValue3 = 3;
                         return e;
                     },
                     {0, 1, 0, 'e', 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, [] { return new CXuiEntryPointEvent(); }});
    // Inserted as b, a, c but streamed as a, b, c in map key order; each entry streams its key,
    // nValue1 in four bytes, nFlag2 in one, nValue2 and nValue3 in four each, while nFlag1 (0x77)
    // and nValue4 (0x99) are not written.
    cases.push_back({"entertainment info in key order", [] {
                         auto* e = CXUIEntertainmentInfoEvent::create();
                         const char* keys[] = {"b", "a", "c"};
                         unsigned int n = 1;
                         for (const char* k : keys) {
                             CXUIEntertainmentInfoEvent::SXUIEntertainmentInfoEventEntry entry;
                             entry.strKey = W(k);
                             entry.nValue1 = n;
                             entry.nFlag1 = 0x77;
                             entry.nFlag2 = static_cast<unsigned char>(0x10 + n);
                             entry.nValue2 = 0x100 + n;
                             entry.nValue3 = 0x200 + n;
                             entry.nValue4 = 0x99;
                             e->m_Entries[entry.strKey] = entry;
                             ++n;
                         }
                         return e;
                     },
                     {0, 0, 0, 3,
                      0, 1, 0, 'a', 0, 0, 0, 2, 0x12, 0, 0, 1, 2, 0, 0, 2, 2,
                      0, 1, 0, 'b', 0, 0, 0, 1, 0x11, 0, 0, 1, 1, 0, 0, 2, 1,
                      0, 1, 0, 'c', 0, 0, 0, 3, 0x13, 0, 0, 1, 3, 0, 0, 2, 3},
                     [] { return new CXUIEntertainmentInfoEvent(); }});
    return cases;
}
}

TEST(Catalogue, StreamedFormsAndRoundTrips)
{
    for (const CatalogueCase& c : catalogueCases()) {
        SCOPED_TRACE(c.name);
        CHmiEvent* ev = c.make();
        bool ok = false;
        // ok reports whether the save succeeded.
        Bytes all = saveBytes(*ev, &ok);
        EXPECT_TRUE(ok);
        ASSERT_GE(all.size(), kBaseBytes);
        EXPECT_EQ(Bytes(all.begin() + kBaseBytes, all.end()), c.own);

        // Loading the image into a blank event and saving again gives the same image.
        CHmiBufferStream s(all.data(), static_cast<unsigned int>(all.size()));
        CHmiEvent* loaded = c.blank();
        EXPECT_TRUE(loaded->load(&s));
        // The load must consume the whole image, no more and no less.
        EXPECT_EQ(s.tell(), static_cast<long>(all.size()));
        EXPECT_EQ(saveBytes(*loaded), all);

        // Every truncation of the image fails to load.
        for (size_t cut = 0; cut < all.size(); ++cut) {
            CHmiBufferStream t(all.data(), static_cast<unsigned int>(cut));
            CHmiEvent* partial = c.blank();
            EXPECT_FALSE(partial->load(&t)) << "cut at " << cut;
            partial->deleteEvent();
        }
        loaded->deleteEvent();
        ev->deleteEvent();
    }
}

TEST(Catalogue, EntertainmentInfoLoadKeepsTheLastOfEqualKeysAndZeroesUnstreamedFields)
{
    // Two entries with key "k": the second one's values win.
    Bytes b = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // base
               0, 0, 0, 2,
               0, 1, 0, 'k', 0, 0, 0, 1, 0x01, 0, 0, 0, 1, 0, 0, 0, 1,
               0, 1, 0, 'k', 0, 0, 0, 2, 0x02, 0, 0, 0, 2, 0, 0, 0, 2};
    CHmiBufferStream s(b.data(), static_cast<unsigned int>(b.size()));
    CXUIEntertainmentInfoEvent ev;
    ASSERT_TRUE(ev.load(&s));
    ASSERT_EQ(ev.m_Entries.size(), 1u);
    const auto& e = ev.m_Entries.begin()->second;
    EXPECT_TRUE(e.strKey == W("k"));
    EXPECT_EQ(e.nValue1, 2u);
    EXPECT_EQ(e.nFlag2, 2);
    // Fields the stream does not carry are zero after the load.
    EXPECT_EQ(e.nFlag1, 0);
    EXPECT_EQ(e.nValue4, 0u);

    // A failed load leaves the map empty, also of what it held before.
    Bytes shortImage(b.begin(), b.begin() + 30);
    CHmiBufferStream t(shortImage.data(), static_cast<unsigned int>(shortImage.size()));
    EXPECT_FALSE(ev.load(&t));
    EXPECT_TRUE(ev.m_Entries.empty());
}

TEST(Catalogue, DefaultsAndFreeEvent)
{
    CHmiEntertainmentEvent ent;
    ent.m_nValue = 5;
    ent.m_strValue = W("keep");
    // freeEvent zeroes the value but leaves the string as it was.
    ent.freeEvent();
    EXPECT_EQ(ent.m_nValue, 0u);
    EXPECT_TRUE(ent.m_strValue == W("keep"));

    CHmiDiagEvent diag;
    diag.m_Payload.append("ab", 2);
    diag.m_nValue = 3;
    diag.freeEvent();
    EXPECT_EQ(diag.m_Payload.getLength(), 0u);
    EXPECT_EQ(diag.m_nValue, 0u);

    CHmiRegisterEvent reg;
    EXPECT_TRUE(reg.m_bRegister);
    EXPECT_EQ(reg.m_nDispatchInfo, 0u);

    CDelegateAutocallEvent call;
    EXPECT_EQ(call.m_pDelegate, nullptr);
    EXPECT_EQ(call.m_pObject, nullptr);
    EXPECT_EQ(call.m_pTarget, nullptr);
    EXPECT_TRUE(call.m_pMethod == nullptr);

    // A loaded empty diag payload stays empty, also when the event held one before.
    CHmiDiagEvent src;
    // The image of a diag event whose payload is empty, with length 0.
    Bytes img = saveBytes(src);
    CHmiBufferStream s(img.data(), static_cast<unsigned int>(img.size()));
    CHmiDiagEvent dst;
    dst.m_Payload.append("zz", 2);
    // Loading a zero-length payload clears what dst held before.
    EXPECT_TRUE(dst.load(&s));
    EXPECT_EQ(dst.m_Payload.getLength(), 0u);
}

// An event class with no fields to reset or release declares neither
// initEvent() nor freeEvent(): the macros fall back to doing nothing. One
// with its own pair gets them called by create() and deleteEvent().
class CBareTestEvent : public CHmiEvent {
    // Declares neither initEvent nor freeEvent, so the macros' fallback is used.
    HMI_DECLARE_EVENT(CBareTestEvent)
};
HMI_IMPLEMENT_EVENT(CBareTestEvent)

class COwnPairTestEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(COwnPairTestEvent)
public:
    // Counts freeEvent calls; it is static, so each test run resets it first.
    static int s_nFreed;
    // 99 from the constructor is overwritten by initEvent's 7, which shows that create() called
    // initEvent.
    COwnPairTestEvent() : m_n(99) {}
    virtual void initEvent() { m_n = 7; }
    virtual void freeEvent() { ++s_nFreed; }
    int m_n;
};
int COwnPairTestEvent::s_nFreed = 0;
HMI_IMPLEMENT_EVENT(COwnPairTestEvent)

TEST(EventMacros, InitAndFreeAreOptionalAndCalledWhenPresent)
{
    CBareTestEvent* bare = CBareTestEvent::create();
    EXPECT_STREQ(CHmiDispatchInfo::getEventGroupString(CBareTestEvent::EVENTGROUP), "CBareTestEvent");
    EXPECT_EQ(bare->getDispatchInfo(), CHmiDispatchInfo::encode(CBareTestEvent::EVENTGROUP, DISPATCH_WILDCARD));
    EXPECT_EQ(bare->getClassSize(), sizeof(CBareTestEvent));
    bare->addRefCount();
    // remRefCount returns true when that release deleted the event.
    EXPECT_TRUE(bare->remRefCount()); // the last reference deletes it

    COwnPairTestEvent::s_nFreed = 0;
    COwnPairTestEvent* own = COwnPairTestEvent::create();
    EXPECT_EQ(own->m_n, 7);
    own->addRefCount();
    own->remRefCount();
    // The last release called freeEvent once.
    EXPECT_EQ(COwnPairTestEvent::s_nFreed, 1);
}
