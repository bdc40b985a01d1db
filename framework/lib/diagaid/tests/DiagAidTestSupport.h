#ifndef DIAGAID_TEST_SUPPORT_H
#define DIAGAID_TEST_SUPPORT_H
// Helpers of the framework-support tests: a plugin manager with a real
// variant server over a coding written as block files, a real registry on a
// scratch store, and processing units that run functions on their threads.
#include "CCfgVaultClient.h"
#include "CFileBinaryStreamSource.h"
#include "CHmiEvent.h"
#include "CHmiMainDispatcher.h"
#include "CHmiProcUnit.h"
#include "CHmiSingleLock.h"
#include "CHmiVariantServer.h"
#include "CodingBlocks.h"
#include "CodingTestUtil.h"
#include "IvaRule.h"
#include "ModHost.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace diagtest {

using coding_test::Blocks;

// Codes the parameter of VA feature 'feature' to that feature's value.
inline bool setVa(Blocks& blocks, unsigned int feature)
{
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        if (sCODING_FEATURES[x].eVACodingFeature == feature) {
            coding_test::setValue(blocks, x, sCODING_FEATURES[x].uByteValue);
            return true;
        }
    }
    return false;
}

// Codes the parameter of VA feature 'feature' to another value than the
// feature's, so that the feature is not set.
inline bool clearVa(Blocks& blocks, unsigned int feature)
{
    for (unsigned int x = 1; x + 1 < sCODING_FEATURES_COUNT; ++x) {
        if (sCODING_FEATURES[x].eVACodingFeature == feature) {
            coding_test::setValue(blocks, x, sCODING_FEATURES[x].uByteValue == 0 ? 1 : 0);
            return true;
        }
    }
    return false;
}

// Codes what the IVA rule of 'iva' needs to leave it unset.
inline void clearIva(Blocks& blocks, unsigned int iva)
{
    for (unsigned int r = 0; r < sIVA_RULES_COUNT; ++r) {
        const IVA_RULE& rule = sIVA_RULES[r];
        if (rule.eKind == eIvaRuleRun && iva >= rule.nIva && iva < rule.nIva + rule.nCount) {
            clearVa(blocks, sIVA_RULE_TERMS[rule.nFirstTerm] + (iva - rule.nIva));
        } else if (rule.nIva == iva && rule.eKind != eIvaRuleRun && rule.eKind != eIvaRuleFalse) {
            const unsigned int n = rule.eKind == eIvaRuleAnd ? 1u : rule.nCount;
            for (unsigned int t = 0; t < n; ++t) {
                clearVa(blocks, sIVA_RULE_TERMS[rule.nFirstTerm + t]);
            }
        }
    }
}

// Codes what the IVA rule of 'iva' needs to set it (every term of an AND,
// the first of an OR). False when no rule can set it.
inline bool setIva(Blocks& blocks, unsigned int iva)
{
    for (unsigned int r = 0; r < sIVA_RULES_COUNT; ++r) {
        const IVA_RULE& rule = sIVA_RULES[r];
        if (rule.eKind == eIvaRuleRun && iva >= rule.nIva && iva < rule.nIva + rule.nCount) {
            return setVa(blocks, sIVA_RULE_TERMS[rule.nFirstTerm] + (iva - rule.nIva));
        }
        if (rule.nIva != iva) {
            continue;
        }
        switch (rule.eKind) {
        case eIvaRuleCopy:
        case eIvaRuleOr:
            return setVa(blocks, sIVA_RULE_TERMS[rule.nFirstTerm]);
        case eIvaRuleAnd:
            for (unsigned int t = 0; t < rule.nCount; ++t) {
                if (!setVa(blocks, sIVA_RULE_TERMS[rule.nFirstTerm + t])) {
                    return false;
                }
            }
            return true;
        default:
            return false;
        }
    }
    return false;
}

// A valid coding with the given IVA features set (after those of 'cleared'
// were cleared).
inline Blocks codingWith(const std::vector<unsigned int>& ivas, const std::vector<unsigned int>& cleared = {})
{
    Blocks blocks = coding_test::validCoding();
    for (unsigned int iva : cleared) {
        clearIva(blocks, iva);
    }
    for (unsigned int iva : ivas) {
        setIva(blocks, iva);
    }
    return blocks;
}

// The plugin manager of one "start" of a process: the system property
// service, and a variant server (registered as "IHmiVariantServer") over the
// coding, unless there is none.
class CCodingHost {
public:
    explicit CCodingHost(const Blocks* pBlocks)
    {
        if (pBlocks != nullptr) {
            coding_test::writeBlocks(m_dir.path(), *pBlocks);
            m_pSource.reset(new CFileBinaryStreamSource(THmiString<char>(m_dir.path().c_str())));
            m_pServer.reset(new CHmiVariantServer(eProcUnitRoleMain));
            m_pServer->init(m_pSource.get());
        }
    }
    ~CCodingHost()
    {
        m_pServer.reset();
    }
    CHmiVariantServer* server() { return m_pServer.get(); }

private:
    coding_test::CPropertyHost m_host; // first in, last out
    coding_test::CTempDir m_dir;
    std::unique_ptr<CFileBinaryStreamSource> m_pSource;
    std::unique_ptr<CHmiVariantServer> m_pServer;
};

// A registry on a store path, offered as "ICfgVaultService" while it lives
// (inside a CCodingHost). free() flushes it, as a host does at its stop.
class CTestRegistry {
public:
    explicit CTestRegistry(const std::string& storePath, const std::string& folder)
    {
        m_bAllocated = m_client.allocRegistry("diag", storePath.c_str(), folder.c_str(), 0, 1);
        // The store opens with the first handle; open it now, as a host does,
        // so that the final flush has a store even when nothing used it.
        if (m_bAllocated) {
            m_client.regKeyClose(m_client.regKeyOpen(1, false));
        }
        modhost::registerStaticPlugin<CCfgVaultClient, ICfgVaultService>(m_client);
    }
    ~CTestRegistry() { free(); }
    bool allocated() const { return m_bAllocated; }
    bool free()
    {
        if (!m_bAllocated) {
            return true;
        }
        m_bAllocated = false;
        const bool ok = m_client.regFlush(false);
        return m_client.freeRegistry() && ok;
    }
    CCfgVaultClient& client() { return m_client; }

private:
    CCfgVaultClient m_client;
    bool m_bAllocated = false;
};

// Carries a function to run on a unit's thread.
class CDiagCallEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CDiagCallEvent)
public:
    virtual void initEvent() {}
    virtual void freeEvent() { m_fn = nullptr; }
    std::function<void()> m_fn;
};

// A processing unit that runs functions on its thread and stops in its
// destructor.
class CTestUnit : public CHmiProcUnit {
public:
    CTestUnit(CHmiMainDispatcher& md, unsigned char id) : CHmiProcUnit(md, id) { setAliveTimeout(-1); }
    ~CTestUnit() override { stopThread(true); }

    bool start(const char* name) { return startThread(name, 0, 0, true); }

    // Runs fn on the unit's thread and waits for it; false when it did not
    // run within the bound.
    bool call(std::function<void()> fn, unsigned int timeoutMs = 30000)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        CDiagCallEvent* ev = CDiagCallEvent::create();
        ev->m_fn = [fn, done] {
            fn();
            done->set_value();
        };
        if (!internalPushEvent(ev)) {
            return false;
        }
        return f.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }

    bool init() override
    {
        const bool ok = CHmiProcUnit::init();
        CHmiSingleLock lock(m_Dispatcher.getLock());
        m_Dispatcher._addListener(static_cast<CDelegateTarget*>(this),
                                  static_cast<CHmiDispatcher::TMethod>(&CTestUnit::onCall),
                                  CDiagCallEvent::EVENTGROUP, DISPATCH_WILDCARD);
        return ok;
    }
    void exit() override
    {
        SAliveRecord* pRecord = m_pAliveRecord;
        CHmiProcUnit::exit();
        delete pRecord;
    }

private:
    void onCall(const CHmiEvent* ev)
    {
        const CDiagCallEvent* call = dynamic_cast<const CDiagCallEvent*>(ev);
        if (call != nullptr && call->m_fn) {
            call->m_fn();
        }
    }
};

} // namespace diagtest

#endif
