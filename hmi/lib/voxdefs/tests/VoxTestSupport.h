// Shared fixture of the speech type tests: the trace client opened against a
// test agent (log lines arrive as trace events), a plugin manager, and small
// speech services registered as static plugins. A test picks which services
// exist, so the same code runs with and without each of them.
#pragma once

#include "CModHostManager.h"
#include "HmiStringUtils.h"
#include "ICommandListService.h"
#include "IDialog.h"
#include "IDialogStateService.h"
#include "IFramework.h"
#include "IHmiResourceManager.h"
#include "IHmiVariantServer.h"
#include "INameService.h"
#include "ModHost.h"
#include "ScribeTestAgent.h"
#include "CSpeechDialog.h"
#include "SlotContainer.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace voxtest {

// Widens a test literal to the 16-bit string type of the speech API.
inline THmiString<unsigned short> w(const char* text)
{
    return toUnicodeString(text);
}

// Narrows a 16-bit result so that tests can compare it with std::string literals.
inline std::string a(const THmiString<unsigned short>& text)
{
    return toAsciiString(text).str();
}

// Dialog state service backed by plain members. State 0 has no container. Any other state id gets
// an empty container, created on its first request by map operator[], which then persists. The
// dialogs map only holds pointers to dialogs the test owns, and an unknown id gives nullptr.
class CDialogStates : public Speech::IDialogStateService {
public:
    Speech::SlotContainer* getGlobalSlotContainer() override { return &global; }
    Speech::SlotContainer* getStateSlotContainer(unsigned int stateId) override
    {
        return stateId == 0 ? nullptr : &states[stateId];
    }
    Speech::CSpeechDialog* getDialog(unsigned int dialogId) override
    {
        auto it = dialogs.find(dialogId);
        return it != dialogs.end() ? it->second : nullptr;
    }
    Speech::SlotContainer global;
    std::map<unsigned int, Speech::SlotContainer> states;
    std::map<unsigned int, Speech::CSpeechDialog*> dialogs;
};

class CCommandList : public Speech::ICommandListService {
public:
    // A command counts as coded only if the test has put its id into coded.
    bool isCommandCoded(unsigned int commandId) override { return coded.count(commandId) != 0; }
    std::set<unsigned int> coded;
};

// Gives names derived from the id, "STATE_7" or "Group3", so tests can predict them.
class CNames : public Speech::INameService {
public:
    THmiString<char> getStateName(unsigned int stateId) override
    {
        return THmiString<char>(("STATE_" + std::to_string(stateId)).c_str());
    }
    THmiString<char> getIntentGroupName(unsigned int ruleId) override
    {
        return THmiString<char>(("Group" + std::to_string(ruleId)).c_str());
    }
};

class CFramework : public Speech::IFramework {
public:
    // The current dialog is null until a test sets it, which makes the services behave as if no
    // dialog is active.
    Speech::CSpeechDialog* getCurrentDialog() override { return current; }
    Speech::CSpeechDialog* current = nullptr;
};

class CDialogSettings : public Speech::IDialog {
public:
    bool useFirstTextType() override { return firstType; }
    bool firstType = false;
};

// Resource manager backed by maps filled by the test. Speech texts are keyed by id << 8 | type (id
// 5, type 2 gives key 0x502), so types must stay below 256 for keys to be distinct. asked records
// every requested type in order, whether found or not.
class CResources : public IHmiResourceManager {
public:
    bool getHmiText(const SHmiResourceHandle& h, THmiString<unsigned short>& text) override
    {
        return find(hmi, h.m_nId, text);
    }
    bool getHmiPromptText(const SHmiResourceHandle& h, THmiString<unsigned short>& text) override
    {
        return find(prompts, h.m_nId, text);
    }
    bool getSpeechText(const SHmiResourceHandle& h, unsigned int type, THmiString<unsigned short>& text) override
    {
        asked.push_back(type);
        return find(speech, (static_cast<unsigned long long>(h.m_nId) << 8) | type, text);
    }
    void setSpeech(unsigned int id, unsigned int type, const char* text)
    {
        speech[(static_cast<unsigned long long>(id) << 8) | type] = text;
    }
    std::map<unsigned long long, std::string> hmi, prompts, speech;
    std::vector<unsigned int> asked;

private:
    // On a miss the text is emptied as well as false returned, so a test never sees stale
    // contents.
    static bool find(const std::map<unsigned long long, std::string>& m, unsigned long long key,
                     THmiString<unsigned short>& text)
    {
        auto it = m.find(key);
        if (it == m.end()) {
            text.makeEmpty();
            return false;
        }
        text = w(it->second.c_str());
        return true;
    }
};

// Answers isVariantSet from a set; the rest is not used by the speech types.
class CVariants : public IHmiVariantServer {
public:
    void init() override {}
    // The only answer the speech types use: a feature is set exactly when the test has put it into
    // set.
    bool isVariantSet(unsigned int id) override { return set.count(id) != 0; }
    bool getVariantVal(unsigned int, unsigned char&) override { return false; }
    bool getVariantVal(unsigned int, unsigned int&) override { return false; }
    bool getVariantValAsString(unsigned int, THmiString<unsigned short>&) override { return false; }
    bool getVariantDefaultVal(unsigned int, unsigned char&) override { return false; }
    unsigned int getVACheckSum() override { return 0; }
    unsigned int getIVACheckSum() override { return 0; }
    bool isVACodingValid() override { return true; }
    void printCoding() override {}
    void printCodingErrors() override {}
    // getCodingErrorsVTPage and getPath both return the same empty member, which exists only to
    // give these references something to point at.
    THmiString<char>& getCodingErrorsVTPage() override { return m_page; }
    void getVehicleSpec(THmiString<char>&, THmiString<char>&) override {}
    void setVehicleSpec(THmiString<unsigned short>, THmiString<unsigned short>) override {}
    unsigned int getProductionMonth() override { return 0; }
    unsigned int getProductionYear() override { return 0; }
    bool registerVariantClient(IHmiAppVariantClient*) override { return false; }
    void unregisterVariantClient(IHmiAppVariantClient*) override {}
    void setRole(EProcUnitRole role) override { m_role = role; }
    EProcUnitRole getRole() override { return m_role; }
    void setPath(EHmiPath, const THmiString<char>&) override {}
    const THmiString<char>& getPath(EHmiPath) const override { return m_page; }
    std::set<unsigned int> set;

private:
    THmiString<char> m_page;
    EProcUnitRole m_role{};
};

// Bit flags for services(); SVC_ALL is the OR of all seven.
enum EService : unsigned int {
    SVC_DIALOG_STATES = 0x01,
    SVC_COMMANDS = 0x02,
    SVC_NAMES = 0x04,
    SVC_FRAMEWORK = 0x08,
    SVC_DIALOG = 0x10,
    SVC_RESOURCES = 0x20,
    SVC_VARIANTS = 0x40,
    SVC_ALL = 0x7F
};

// Trace agent, plugin manager and the services 'services()' names.
class VoxTest : public scribetest::AgentTest {
protected:
    // Subclasses override this to leave services out, so that tests can exercise the paths taken
    // when a plugin lookup finds nothing.
    virtual unsigned int services() const { return SVC_ALL; }

    // The trace agent is set up first and the plugin globals are initialised next, because each
    // registration below needs them. Each registration binds the fixture's own member object, so a
    // test changes a service's answers by changing that member.
    void SetUp() override
    {
        AgentTest::SetUp();
        modhost::CModHostManager::initPluginManagerGlobals(nullptr);
        const unsigned int s = services();
        if (s & SVC_DIALOG_STATES) modhost::registerStaticPlugin<CDialogStates, Speech::IDialogStateService>(states);
        if (s & SVC_COMMANDS) modhost::registerStaticPlugin<CCommandList, Speech::ICommandListService>(commands);
        if (s & SVC_NAMES) modhost::registerStaticPlugin<CNames, Speech::INameService>(names);
        if (s & SVC_FRAMEWORK) modhost::registerStaticPlugin<CFramework, Speech::IFramework>(framework);
        if (s & SVC_DIALOG) modhost::registerStaticPlugin<CDialogSettings, Speech::IDialog>(dialogSettings);
        if (s & SVC_RESOURCES) modhost::registerStaticPlugin<CResources, IHmiResourceManager>(resources);
        if (s & SVC_VARIANTS) modhost::registerStaticPlugin<CVariants, IHmiVariantServer>(variants);
    }

    // Tears down in the reverse order of SetUp: the plugin globals go before the trace agent.
    void TearDown() override
    {
        modhost::CModHostManager::disposePluginManagerGlobal();
        AgentTest::TearDown();
    }

    // The texts of the collected events of one scope.
    std::vector<std::string> linesOf(const std::vector<scribetest::Event>& events, uint32_t entry, int kind = -1)
    {
        std::vector<std::string> lines;
        for (const auto& e : events) {
            // Filters by the scope's entry id; a kind of -1 accepts every event kind.
            if (e.nEntry == entry && (kind < 0 || e.nKind == kind)) {
                lines.push_back(e.text);
            }
        }
        return lines;
    }

    CDialogStates states;
    CCommandList commands;
    CNames names;
    CFramework framework;
    CDialogSettings dialogSettings;
    CResources resources;
    CVariants variants;
};

} // namespace voxtest
