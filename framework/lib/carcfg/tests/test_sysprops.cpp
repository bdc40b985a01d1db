// System properties: predefined values, typed access, change delegates,
// user services, clones sharing one table, and property name numbers.
#include "CSystemPropertyService.h"
#include "PropertyID.h"

#include "CDelegateTarget.h"
#include "HmiDiagCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef THmiString<char> Str;

// One expected predefined property: its number, its kind code and its starting value. nValue holds
// both int values and bool values (as 0 or 1); text is used only by string rows.
struct SPredefined {
    unsigned int id;
    char type; // 'i', 'b', 's'
    int nValue;
    const char* text;
};

// Expected starting state of the predefined properties the first test checks. Each row is looked
// up by number, so the order of rows does not matter.
const SPredefined kPredefined[] = {
    {0x01000001, 'i', -1, nullptr},   {0x0100000A, 'b', 0, nullptr},    {0x0100000B, 'b', 1, nullptr},
    {0x0100000C, 'i', -1, nullptr},   {0x01000019, 's', 0, "KVZ_HMI"},  {0x0100001A, 'i', 1000, nullptr},
    {0x0100001C, 'i', 11, nullptr},   {0x0100001D, 'i', 10, nullptr},   {0x0100001E, 'i', 9, nullptr},
    {0x0100001F, 'i', 9, nullptr},    {0x01000020, 'i', 10, nullptr},   {0x01000021, 'i', 10, nullptr},
    {0x01000022, 'i', 10, nullptr},   {0x01000023, 'i', 11, nullptr},   {0x01000024, 'i', 11, nullptr},
    {0x01000025, 'i', 11, nullptr},   {0x01000026, 'i', 11, nullptr},   {0x01000028, 'i', 10, nullptr},
    {0x01000029, 'i', 10, nullptr},   {0x0100002A, 'b', 0, nullptr},    {0x0100002B, 'i', 2500, nullptr},
    {0x01000039, 'b', 1, nullptr},    {0x0100002C, 's', 0, "kvz"},      {0x01000045, 'b', 0, nullptr},
    {0x0100002E, 's', 0, "gxbl"},
};

// Change target that counts its calls and remembers the property it was last handed. With
// m_pService set, it also writes m_nId from inside its first call, which is how the recursive-lock
// test re-enters the service.
class CCounter : public CDelegateTarget {
public:
    void onChange(const ISystemProperty& p)
    {
        ++m_nCalls;
        m_pLast = &p;
        // Only the first call writes, so the nested change adds exactly one more call (the second)
        // instead of recursing without end.
        if (m_pService != nullptr && m_nCalls == 1) {
            // Changes the property from inside its own change call.
            m_pService->setSystemProperty<int>(m_nId, 4711);
        }
    }
    int m_nCalls = 0;
    const ISystemProperty* m_pLast = nullptr;
    ISystemPropertyService* m_pService = nullptr;
    unsigned int m_nId = 0;
};

// User service that bumps a shared counter when it is destroyed, so the tests can count how many
// times a registered service was deleted.
class CTestService : public IHmiService {
public:
    explicit CTestService(int* pDeleted) : m_pDeleted(pDeleted) {}
    ~CTestService() override { ++*m_pDeleted; }
    int* m_pDeleted;
};

// Overrides nothing, so typeStr() runs the interface's own version, which the bare-property check
// expects to report an assert and return an empty string.
class CBareProperty : public ISystemProperty {};

} // namespace

TEST(SystemPropertyService, PredefinedPropertiesHaveTheirTypesAndValues)
{
    CSystemPropertyService svc;
    for (const SPredefined& p : kPredefined) {
        SCOPED_TRACE(p.id);
        // A null here would make the typed checks below meaningless, hence ASSERT rather than
        // EXPECT.
        ISystemProperty* prop = svc.getSystemPropertyInternal(p.id);
        ASSERT_NE(prop, nullptr);
        if (p.type == 'i') {
            int v = 0;
            EXPECT_TRUE(svc.getSystemProperty<int>(p.id, v));
            EXPECT_EQ(v, p.nValue);
            EXPECT_EQ(prop->typeStr(), "i");
        } else if (p.type == 'b') {
            bool v = false;
            EXPECT_TRUE(svc.getSystemProperty<bool>(p.id, v));
            EXPECT_EQ(v, p.nValue != 0);
            EXPECT_EQ(prop->typeStr(), "b");
        } else {
            Str v;
            EXPECT_TRUE(svc.getSystemProperty<Str>(p.id, v));
            EXPECT_EQ(v, p.text);
            // String properties report the string type's full type name, unlike the one-letter
            // names reported for int and bool.
            EXPECT_EQ(prop->typeStr(), "10THmiStringIcE");
        }
    }
    // A number absent from the table must not have been given a property by the constructor.
    EXPECT_EQ(svc.getSystemPropertyInternal(0x0100003B), nullptr);
}

TEST(SystemPropertyService, TypedAccessRefusesAnotherTypeAndMissingProperties)
{
    CHmiDiagCapture cap;
    CSystemPropertyService svc;
    int n = 5;
    // A missing property makes the typed getter return false and leave its output untouched, so n
    // stays at 5.
    EXPECT_FALSE(svc.getSystemProperty<int>(0x0100ABCD, n));
    EXPECT_EQ(n, 5);
    // Asking for the wrong type also returns false, and the failed cast is reported as "typed !=
    // nullptr".
    EXPECT_FALSE(svc.getSystemProperty<int>(0x01000019, n)); // a string property
    EXPECT_TRUE(cap.hasAssert("typed != nullptr"));
    // Setting with the wrong type neither converts nor replaces the value; the read that follows
    // shows the string intact.
    svc.setSystemProperty<int>(0x01000019, 3); // refused, the string stays
    Str s;
    EXPECT_TRUE(svc.getSystemProperty<Str>(0x01000019, s));
    EXPECT_EQ(s, "KVZ_HMI");

    CBareProperty bare;
    EXPECT_TRUE(bare.typeStr().isEmpty());
    EXPECT_TRUE(cap.hasAssert("false", "Requesting type of interface class not allowed"));
}

TEST(SystemPropertyService, DelegateCalledOncePerChange)
{
    CSystemPropertyService svc;
    CCounter counter;
    // 0x01000100 is not predefined; after the sets below, the delegate's argument must be the same
    // object that getSystemPropertyInternal returns.
    ASSERT_TRUE(svc.addSystemPropertyTarget<int>(0x01000100, &counter, &CCounter::onChange));
    svc.setSystemProperty<int>(0x01000100, 7);
    // Writing the same value again is not a change, so the count stays at 1.
    svc.setSystemProperty<int>(0x01000100, 7);
    EXPECT_EQ(counter.m_nCalls, 1);
    EXPECT_EQ(counter.m_pLast, svc.getSystemPropertyInternal(0x01000100));
    svc.setSystemProperty<int>(0x01000100, 0);
    EXPECT_EQ(counter.m_nCalls, 2);

    // Strings compare by content.
    CCounter strCounter;
    ASSERT_TRUE(svc.addSystemPropertyTarget<Str>(0x01000019, &strCounter, &CCounter::onChange));
    svc.setSystemProperty<Str>(0x01000019, Str("KVZ_HMI"));
    EXPECT_EQ(strCounter.m_nCalls, 0);
    // The embedded zero makes a nine-character string that begins with "KVZ_HMI". Compared by
    // length and content it differs from the old value, so the delegate fires once.
    svc.setSystemProperty<Str>(0x01000019, Str("KVZ_HMI\0x", 9));
    EXPECT_EQ(strCounter.m_nCalls, 1);

    // Once removed, the target is no longer called, so the set to 1 leaves the count at 2.
    EXPECT_TRUE(svc.removeSystemPropertyTarget<int>(0x01000100, &counter, &CCounter::onChange));
    svc.setSystemProperty<int>(0x01000100, 1);
    EXPECT_EQ(counter.m_nCalls, 2);
}

TEST(SystemPropertyService, SettingFromOwnDelegateReportsRecursiveLock)
{
    CHmiDiagCapture cap;
    CSystemPropertyService svc;
    CCounter counter;
    counter.m_pService = &svc;
    counter.m_nId = 0x01000001;
    ASSERT_TRUE(svc.addSystemPropertyTarget<int>(0x01000001, &counter, &CCounter::onChange));
    // Trace: the set to 1 makes the first onChange call, which sets 4711 while the delegate is
    // locked. That gives one recursive-lock report, yet the nested change still reaches the target
    // (m_nCalls becomes 2) and its value is the one kept.
    svc.setSystemProperty<int>(0x01000001, 1);
    EXPECT_EQ(cap.countAssert("!m_bLocked", "[CDelegateBase::lock] Recursive locking - DANGER"), 1u);
    EXPECT_EQ(counter.m_nCalls, 2);
    int v = 0;
    EXPECT_TRUE(svc.getSystemProperty<int>(0x01000001, v));
    EXPECT_EQ(v, 4711);
}

TEST(SystemPropertyService, UserServicesDuplicateAndUnregister)
{
    CHmiDiagCapture cap;
    int deleted = 0;
    {
        CSystemPropertyService svc;
        // dropped owns first from here on; the service holds only the pointer, so first's deletion
        // at the end of the scope comes from dropped.
        CTestService* first = new CTestService(&deleted);
        std::unique_ptr<CTestService> dropped(first);
        CTestService* second = new CTestService(&deleted);
        svc.registerUserService(42, first);
        EXPECT_EQ(svc.getUserService(42), first);
        // A second registration under the same id reports a duplicate and replaces the entry
        // without deleting the earlier service.
        svc.registerUserService(42, second);
        EXPECT_EQ(cap.countAssert("m_userServices.find(propertyID) == m_userServices.end()",
                                  "CHmiContext: Duplicate registration of service 42"),
                  1u);
        EXPECT_EQ(svc.getUserService(42), second);
        EXPECT_EQ(deleted, 0); // the replaced one is not deleted
        // Unregistering deletes the service held under the id (here second) and clears the entry.
        svc.unregisterUserService(42);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(svc.getUserService(42), nullptr);
        svc.unregisterUserService(42); // nothing registered: nothing happens
        EXPECT_EQ(deleted, 1);
        // Left registered so that the service's destructor has to delete it.
        svc.registerUserService(7, new CTestService(&deleted));
    }
    EXPECT_EQ(deleted, 3); // the service destructor deleted id 7, 'dropped' the first
}

// A clone shares the properties and services; destroying both, in either
// order, deletes every object exactly once (ASan catches a second delete).
TEST(SystemPropertyService, ClonesShareOneOwner)
{
    // Runs both destruction orders: 0 deletes the clone first, 1 deletes the original first.
    for (int originalFirst = 0; originalFirst < 2; ++originalFirst) {
        int deleted = 0;
        CSystemPropertyService* original = new CSystemPropertyService();
        original->registerUserService(1, new CTestService(&deleted));
        ISystemPropertyService* clone = original->clone();
        // The clone hands out the very same property object as the original.
        EXPECT_EQ(clone->getSystemPropertyInternal(0x01000001), original->getSystemPropertyInternal(0x01000001));
        // A property created through the clone is visible through the original.
        clone->setSystemProperty<int>(0x01000200, 9);
        int v = 0;
        EXPECT_TRUE(original->getSystemProperty<int>(0x01000200, v));
        EXPECT_EQ(v, 9);
        if (originalFirst != 0) {
            delete original;
            // Deleting one of the pair must not delete the shared services; the other still
            // returns service 1.
            EXPECT_EQ(deleted, 0);
            EXPECT_EQ(clone->getUserService(1) != nullptr, true);
            delete clone;
        } else {
            delete clone;
            EXPECT_EQ(deleted, 0);
            delete original;
        }
        EXPECT_EQ(deleted, 1);
    }
}

TEST(PropertyIDTest, NumbersAreStableAcrossThreads)
{
    // count() is process-wide, so the test measures growth from the value before the threads
    // start.
    const unsigned int before = PropertyID::count();
    const int kThreads = 4;
    const int kNames = 200;
    // Names never registered before, also when the test is repeated in one
    // process (numbers are never given back).
    static int s_nRun = 0;
    // The run counter makes the names unique per repetition, so every name here is new and count()
    // must grow by exactly kNames.
    const std::string prefix = "prop.threaded." + std::to_string(++s_nRun) + ".";
    std::vector<std::vector<unsigned int>> numbers(kThreads, std::vector<unsigned int>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &numbers, &prefix]() {
            // Even threads go up and odd threads go down, so threads meet on the same names from
            // both ends and race to register them.
            for (int i = 0; i < kNames; ++i) {
                // Each thread walks the names in its own order.
                int k = (t % 2 == 0) ? i : kNames - 1 - i;
                std::string name = prefix + std::to_string(k);
                // Thread 3 uses the Str overload and the others the const char* overload; both
                // must yield the same number for a name.
                numbers[t][k] = (t == 3) ? PropertyID::reg(Str(name.c_str())) : PropertyID::reg(name.c_str());
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Four threads registered 200 names each, yet only 200 numbers were added: each name got one
    // number however many threads asked for it.
    EXPECT_EQ(PropertyID::count(), before + kNames);
    for (int k = 0; k < kNames; ++k) {
        for (int t = 1; t < kThreads; ++t) {
            EXPECT_EQ(numbers[t][k], numbers[0][k]);
        }
        EXPECT_EQ(std::string(PropertyID::getName(numbers[0][k])), prefix + std::to_string(k));
    }
    // Registering an existing name again returns its number rather than a new one.
    EXPECT_EQ(PropertyID::reg((prefix + "7").c_str()), numbers[0][7]);
    // The test expects the number equal to count() to carry no name, since no name has been given
    // that number.
    EXPECT_STREQ(PropertyID::getName(PropertyID::count()), "");
}
