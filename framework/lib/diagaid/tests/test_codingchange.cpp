// The coding change checker over a real variant server and a real registry
// store, across "starts" of a process (a new plugin manager, variant server
// and registry each time, the store kept).
#include "CCodingChangeChecker.h"
#include "DiagAidTestSupport.h"

#include "HmiDiagCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace diagtest;

namespace {

const unsigned short kApp = CCodingChangeChecker::IDREG_APPLICATION;

// Every test gets a fresh temporary directory, and store() returns the same path under it for
// every CTestRegistry the test creates. Registry data written in one loop iteration is therefore
// still there when the next iteration builds a new host and registry, which is how the tests model
// a restart.
class CodingChangeTest : public ::testing::Test {
protected:
    std::string store() const { return m_dir.path() + "/registry"; }
    coding_test::CTempDir m_dir;
    // Base coding with feature 20592 set through codingWith; tests that need another coding change
    // a copy of it.
    const Blocks m_coding = codingWith({20592});
};

TEST_F(CodingChangeTest, FirstStartSaysChangedThenUnchangedUntilTheCodingChanges)
{
    // A copy of the base coding with 20594 set as well, so it is a second, distinct coding for the
    // restart sequence.
    Blocks other = m_coding;
    setIva(other, 20594); // another coding: both checksums differ
    // Each row is one start: the coding it runs on and the expected answer of
    // hasCodingFilesChanged. Trace: the first start has nothing stored (true) and saves, the next
    // two find a match (false), the fourth switches to other (true) and saves, the fifth matches
    // (false), and the sixth returns to m_coding (true), because only the pair saved last is kept.
    struct Start {
        const Blocks* coding;
        bool changed;
    } starts[] = {{&m_coding, true}, {&m_coding, false}, {&m_coding, false}, {&other, true},
                  {&other, false},   {&m_coding, true}};
    // The VA checksum stored at the previous start, so the start that switches codings (i == 3)
    // can show the stored value really moved.
    unsigned int lastVA = 0;
    for (size_t i = 0; i < sizeof starts / sizeof starts[0]; ++i) {
        SCOPED_TRACE(i);
        // Host, registry and capture are rebuilt in each iteration and destroyed at its end, and
        // only the store file carries over.
        CCodingHost host(starts[i].coding);
        CTestRegistry registry(store(), m_dir.path());
        ASSERT_TRUE(registry.allocated());
        CHmiDiagCapture cap;
        // Queried before any save in this start, so it compares against what earlier starts left
        // in the store.
        EXPECT_EQ(CCodingChangeChecker::hasCodingFilesChanged(), starts[i].changed);
        // Only changed starts save, so on the unchanged starts the reads below find values written
        // by an earlier start, which proves they survived the restart.
        if (starts[i].changed) {
            EXPECT_TRUE(CCodingChangeChecker::saveCodingCheckSum());
            // Readable through a read key once committed, before any flush.
            EXPECT_FALSE(CCodingChangeChecker::hasCodingFilesChanged());
        }
        EXPECT_TRUE(cap.asserts().empty());
        // The values as stored: VA at sub key 1, IVA at sub key 2.
        const unsigned int key = registry.client().regKeyOpen(kApp, false);
        unsigned int va = 0;
        unsigned int iva = 0;
        EXPECT_TRUE(registry.client().regReadProfileInt(key, CCodingChangeChecker::IDREG_CODING_CHECKSUM, va));
        EXPECT_TRUE(registry.client().regReadProfileInt(key, CCodingChangeChecker::IDREG_IVA_CHECKSUM, iva));
        registry.client().regKeyClose(key);
        // The stored pair must equal the running server's checksums, whether it was saved in this
        // start or an earlier one.
        EXPECT_EQ(va, host.server()->getVACheckSum());
        EXPECT_EQ(iva, host.server()->getIVACheckSum());
        if (i == 3) {
            EXPECT_NE(va, lastVA);
        }
        lastVA = va;
        // free() runs the final flush, and a failed flush stops the test before the next start
        // reads an outdated store.
        ASSERT_TRUE(registry.free()); // the host's final flush
    }
}

TEST_F(CodingChangeTest, EitherStoredChecksumMissingOrDifferentCountsAsAChange)
{
    // subKey names the stored checksum to tamper with (0 leaves both), and remove deletes it
    // instead of rewriting it.
    struct Case {
        const char* name;
        unsigned short subKey;  // 0: leave both
        bool remove;            // remove instead of changing
        bool changed;
    } cases[] = {
        {"both match", 0, false, false},
        {"only the IVA checksum differs", CCodingChangeChecker::IDREG_IVA_CHECKSUM, false, true},
        {"only the VA checksum differs", CCodingChangeChecker::IDREG_CODING_CHECKSUM, false, true},
        {"no IVA checksum", CCodingChangeChecker::IDREG_IVA_CHECKSUM, true, true},
        {"no VA checksum", CCodingChangeChecker::IDREG_CODING_CHECKSUM, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCodingHost host(&m_coding);
        CTestRegistry registry(store(), m_dir.path());
        // Each case first records a matching pair, so any change that follows comes only from the
        // tampering below.
        ASSERT_TRUE(CCodingChangeChecker::saveCodingCheckSum());
        if (c.subKey != 0) {
            CCfgVaultClient& r = registry.client();
            // Opened with true, as a writer, because the value is rewritten or deleted.
            const unsigned int key = r.regKeyOpen(kApp, true);
            unsigned int v = 0;
            ASSERT_TRUE(r.regReadProfileInt(key, c.subKey, v));
            // v ^ 1u flips the lowest bit, so the written value always differs from the stored
            // one; for example, 0x1234 becomes 0x1235.
            ASSERT_TRUE(c.remove ? r.regkeyDelete(key, c.subKey) : r.regWriteProfileInt(key, c.subKey, v ^ 1u));
            // Committed so the checker's own key sees the tampered value.
            ASSERT_TRUE(r.regKeyCommit(key));
            r.regKeyClose(key);
        }
        EXPECT_EQ(CCodingChangeChecker::hasCodingFilesChanged(), c.changed);
        // Recording again makes it unchanged, whatever was there.
        ASSERT_TRUE(CCodingChangeChecker::saveCodingCheckSum());
        // A fresh save rewrites or recreates both values, so every case ends unchanged, including
        // the cases where one value was deleted.
        EXPECT_FALSE(CCodingChangeChecker::hasCodingFilesChanged());
    }
}

TEST_F(CodingChangeTest, RefusedKeysAndMissingServicesAreReported)
{
    // Another writer holds the application: saving is refused.
    {
        CCodingHost host(&m_coding);
        CTestRegistry registry(store(), m_dir.path());
        // A write key held here on the application makes the checker's own write open fail, and
        // saving reports that.
        const unsigned int writer = registry.client().regKeyOpen(kApp, true);
        ASSERT_NE(writer, 0u);
        CHmiDiagCapture cap;
        EXPECT_FALSE(CCodingChangeChecker::saveCodingCheckSum());
        // Exactly one report: the failed default-key check, filed under the checker's source path.
        auto reports = cap.asserts();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].expression, "(HKEY_INVALID != regDefaultKey)");
        EXPECT_EQ(reports[0].file, "framework/lib/diagaid/CCodingChangeChecker");
        // Reading still works next to the writer: nothing is stored yet.
        EXPECT_TRUE(CCodingChangeChecker::hasCodingFilesChanged());
        registry.client().regKeyClose(writer);
    }
    // A registry service without a registry: no key at all.
    {
        CCodingHost host(&m_coding);
        // A client that was never allocated is registered as the vault service: the service exists
        // but has no registry behind it, so both reading and saving fail.
        CCfgVaultClient unallocated;
        modhost::registerStaticPlugin<CCfgVaultClient, ICfgVaultService>(unallocated);
        CHmiDiagCapture cap;
        EXPECT_FALSE(CCodingChangeChecker::hasCodingFilesChanged());
        EXPECT_FALSE(CCodingChangeChecker::saveCodingCheckSum());
        // Only the presence of both expressions is checked, not how many reports there are or
        // their order.
        std::vector<std::string> expressions;
        for (const auto& r : cap.asserts()) {
            expressions.push_back(r.expression);
        }
        EXPECT_NE(std::find(expressions.begin(), expressions.end(), "(HKEY_INVALID != regKey)"), expressions.end());
        EXPECT_NE(std::find(expressions.begin(), expressions.end(), "(HKEY_INVALID != regDefaultKey)"),
                  expressions.end());
    }
    // No registry service, or no variant server.
    struct Case {
        const char* name;
        bool server;
        bool registry;
        const char* expression;
    } cases[] = {{"no registry service", true, false, "nullptr != registryService"},
                 {"no variant server", false, true, "nullptr != variantServer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCodingHost host(c.server ? &m_coding : nullptr);
        // A null unique_ptr stands for "no registry service"; otherwise the registry lives until
        // the end of the iteration.
        std::unique_ptr<CTestRegistry> registry(c.registry ? new CTestRegistry(store(), m_dir.path()) : nullptr);
        CHmiDiagCapture cap;
        EXPECT_FALSE(CCodingChangeChecker::hasCodingFilesChanged());
        EXPECT_FALSE(CCodingChangeChecker::saveCodingCheckSum());
        auto reports = cap.asserts();
        ASSERT_FALSE(reports.empty());
        // back() is used because other reports may come before the one naming the missing
        // dependency.
        EXPECT_EQ(reports.back().expression, c.expression);
    }
}

} // namespace
