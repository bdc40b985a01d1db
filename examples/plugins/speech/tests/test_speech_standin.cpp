// The speech services stand-in used as the speech types use it: the plugin
// library loaded from a manifest by the real plugin manager, every service
// reached through the instance caches, the speech types of libvoxdefs as
// its callers.
#include "CModHostManager.h"
#include "COSThread.h"
#include "CSpeechDialog.h"
#include "CSpeechIntent.h"
#include "CSpeechRuleset.h"
#include "CSpeechTurn.h"
#include "CTestTempDir.h"
#include "Database.h"
#include "HmiDiagCapture.h"
#include "HmiStringUtils.h"
#include "HmiTestFiles.h"
#include "ICommandListService.h"
#include "IDialog.h"
#include "IDialogStateService.h"
#include "IFramework.h"
#include "IHmiResourceManager.h"
#include "INameService.h"
#include "PluginInstanceGetter.h"
#include "PluginManager.h"
#include "QTX_api.h"
#include "SlotContainer.h"
#include "SpeechUtilities.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <string>
#include <thread>
#include <vector>

using modhost::CModHostManager;

namespace {

typedef THmiString<unsigned short> WString;

WString w(const char* text)
{
    return toUnicodeString(text);
}

std::string narrow(const WString& text)
{
    return std::string(toAsciiString(text).c_str());
}

const char* const kDataFiles[] = {"speech.xml", "speech_commands.txt", "speech_names.txt", "speech_texts.txt"};

// A scratch plugin folder with the stand-in's library, its manifest and its
// data files: the shipped ones unless a case gives its own. A file given as
// kMissing is left out.
const char* const kMissing = "\x01missing";

class SpeechStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        CModHostManager::initPluginManagerGlobals(nullptr);
        m_dir.link("libhmispeech.so", SPEECH_PLUGIN_LIB);
    }
    void TearDown() override { CModHostManager::disposePluginManagerGlobal(); }

    // Writes the folder and starts the autostart plugins.
    void load(const std::map<std::string, std::string>& own = {})
    {
        for (const char* name : kDataFiles) {
            auto it = own.find(name);
            if (it == own.end()) {
                m_dir.write(name, hmitest::readText(std::string(SPEECH_SOURCE_DIR) + "/" + name));
            } else if (it->second != kMissing) {
                m_dir.write(name, it->second);
            }
        }
        host()->load(m_dir.path().c_str(), nullptr, false);
        host()->getManager()->startAllAutostartProxies();
    }
    // The shipped manifest with one metadata value changed.
    static std::string manifestWith(const std::string& key, const std::string& value)
    {
        std::string xml = hmitest::readText(std::string(SPEECH_SOURCE_DIR) + "/speech.xml");
        const std::string tag = "key=\"" + key + "\" value=\"";
        const size_t at = xml.find(tag);
        EXPECT_NE(at, std::string::npos) << key;
        const size_t begin = at + tag.size();
        xml.replace(begin, xml.find('"', begin) - begin, value);
        return xml;
    }
    static CModHostManager* host() { return CModHostManager::s_pModHostManager; }
    static unsigned int stateOf(const char* iface)
    {
        PluginFramework::PluginProxy* proxy = host()->getManager()->findRealProxy(iface);
        return proxy != nullptr ? static_cast<unsigned int>(proxy->getState()) : ~0u;
    }

    hmitest::CTestTempDir m_dir{"speech"};
};

// Reports whose text holds 'part'.
size_t reportsWith(const CHmiDiagCapture& capture, const std::string& part)
{
    size_t n = 0;
    for (const SHmiAssertReport& report : capture.asserts()) {
        if (report.message.find(part) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

TEST_F(SpeechStandIn, ShippedFilesStartEveryServiceUnderItsInterfaceName)
{
    CHmiDiagCapture capture;
    load();
    EXPECT_TRUE(capture.asserts().empty()) << capture.asserts()[0].message;
    EXPECT_NE(modhost::get<Speech::IDialogStateService>(), nullptr);
    EXPECT_NE(modhost::get<Speech::ICommandListService>(), nullptr);
    EXPECT_NE(modhost::get<Speech::INameService>(), nullptr);
    EXPECT_NE(modhost::get<Speech::IFramework>(), nullptr);
    EXPECT_NE(modhost::get<Speech::IDialog>(), nullptr);
    EXPECT_NE(modhost::get<IHmiResourceManager>(), nullptr);
    for (const char* iface : {"Speech::IDialogStateService", "Speech::ICommandListService", "Speech::INameService",
                              "Speech::IFramework", "Speech::IDialog", "IHmiResourceManager"}) {
        EXPECT_EQ(stateOf(iface), static_cast<unsigned int>(PluginFramework::Started)) << iface;
    }
}

// Dialog slots up to 110 live in the service's global container, whatever
// container is asked; the others stay in their own container. A state's
// container is one per state id.
TEST_F(SpeechStandIn, GlobalAndStateContainersOfTheDialogStateService)
{
    load();
    Speech::IDialogStateService* states = modhost::get<Speech::IDialogStateService>();
    ASSERT_NE(states, nullptr);
    Speech::SlotContainer* global = states->getGlobalSlotContainer();
    ASSERT_NE(global, nullptr);
    struct SCase {
        Speech::ESlot id;
        bool shared;
    };
    const SCase cases[] = {{Speech::SLOT_Apps_BusinessPartnerName, true}, // 0
                           {Speech::SLOT_Nav_CityName, true},
                           {static_cast<Speech::ESlot>(110), true},
                           {Speech::SLOT_GlobalLast, false}, // 111
                           {Speech::RECOG_SLOT_Nav_CityName, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<unsigned int>(c.id));
        Speech::SlotContainer a;
        Speech::SlotContainer b;
        EXPECT_TRUE(a.setSlotValue(c.id, w("Berlin")));
        EXPECT_EQ(narrow(b.getStringValueFromSlotByIndex(c.id, 1)), c.shared ? "Berlin" : "");
        EXPECT_EQ(global->hasSlotDefined(c.id) && narrow(global->getSlot(c.id)[1]) == "Berlin", c.shared);
        EXPECT_EQ(a.getSpeechSlotMapAccordingToSlot(c.id), c.shared ? global : &a);
    }

    Speech::SlotContainer* seven = states->getStateSlotContainer(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(states->getStateSlotContainer(7), seven);
    EXPECT_NE(states->getStateSlotContainer(8), seven);
    EXPECT_NE(seven, global);
    Speech::SlotContainer intent;
    intent.setSlotValue(Speech::RECOG_SLOT_Nav_StreetName, w("Unter den Linden"));
    EXPECT_TRUE(intent.copySlotValuesToState(7, Speech::RECOG_SLOT_Nav_StreetName));
    EXPECT_EQ(narrow(seven->getStringValueFromSlotByIndex(Speech::RECOG_SLOT_Nav_StreetName, 1)), "Unter den Linden");
    EXPECT_FALSE(states->getStateSlotContainer(8)->hasSlotDefined(Speech::RECOG_SLOT_Nav_StreetName));

    // Dialogs: one per id, each with a container of its own.
    Speech::CSpeechDialog* five = states->getDialog(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(states->getDialog(5), five);
    EXPECT_NE(states->getDialog(6), five);
}

// The list file decides which commands are coded; lines that are not one id
// are reported with their line number and the rest still counts.
TEST_F(SpeechStandIn, CodedCommandsComeFromTheListFile)
{
    CHmiDiagCapture capture;
    load({{"speech_commands.txt", "# coded\n1001\n  0x0BB9  \nabc\n-5\n4294967296\n12 13\n\n4294967295\n"}});
    EXPECT_EQ(reportsWith(capture, "speech_commands.txt:"), 4u);
    for (unsigned int line : {4u, 5u, 6u, 7u}) {
        EXPECT_EQ(reportsWith(capture, "speech_commands.txt:" + std::to_string(line) + ": not one command id"), 1u)
            << line;
    }
    Speech::ICommandListService* commands = modhost::get<Speech::ICommandListService>();
    ASSERT_NE(commands, nullptr);
    struct SCase {
        unsigned int id;
        bool coded;
    };
    for (const SCase& c : {SCase{1001, true}, SCase{3001, true}, SCase{4294967295u, true}, SCase{1002, false},
                           SCase{0, false}, SCase{12, false}, SCase{5, false}}) {
        EXPECT_EQ(commands->isCommandCoded(c.id), c.coded) << c.id;
    }

    // The slot container asks the service, value by value.
    struct SSlotCase {
        std::vector<const char*> values;
        unsigned int first;
    };
    const SSlotCase slotCases[] = {{{"7", "3001", "1001"}, 2}, {{"1001"}, 1}, {{"7", "x", "1001"}, 3},
                                   {{"7", "8"}, 0}, {{}, 0}};
    for (const SSlotCase& c : slotCases) {
        Speech::SlotContainer slots;
        for (const char* value : c.values) {
            slots.getSlot(Speech::RECOG_SLOT_Apps_CommandName).addValue(w(value));
        }
        EXPECT_EQ(slots.getIndexFromFirstCodedCommandInSlot(Speech::RECOG_SLOT_Apps_CommandName), c.first)
            << c.values.size();
    }
}

// A data file that cannot be read keeps its plugin from starting, with a
// report naming the file; the speech types then give their results for a
// missing service. The other services run on.
TEST_F(SpeechStandIn, UnreadableDataFileKeepsItsServiceDown)
{
    struct SCase {
        const char* file;
        bool directory; // a folder where the file should be
        const char* iface;
    };
    const SCase cases[] = {{"speech_commands.txt", false, "Speech::ICommandListService"},
                           {"speech_texts.txt", true, "IHmiResourceManager"},
                           {"speech_names.txt", false, "Speech::INameService"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        CHmiDiagCapture capture;
        for (const char* name : kDataFiles) {
            hmitest::CTestTempDir::removeTree(m_dir.file(name));
        }
        if (c.directory) {
            m_dir.makeDirs(c.file);
        }
        load({{c.file, kMissing}});
        EXPECT_EQ(reportsWith(capture, "cannot read " + m_dir.file(c.file)), 1u);
        EXPECT_NE(stateOf(c.iface), static_cast<unsigned int>(PluginFramework::Started));
        EXPECT_EQ(stateOf("Speech::IDialogStateService"), static_cast<unsigned int>(PluginFramework::Started));

        // Without the command list no position counts as coded, without the
        // resource manager texts resolve to empty or to the id, without the
        // name service rules are named by number.
        Speech::SlotContainer slots;
        slots.setSlotValue(Speech::RECOG_SLOT_Apps_CommandName, w("1001"));
        const bool commands = std::string(c.iface) != "Speech::ICommandListService";
        EXPECT_EQ(slots.getIndexFromFirstCodedCommandInSlot(Speech::RECOG_SLOT_Apps_CommandName), commands ? 1u : 0u);
        const bool texts = std::string(c.iface) != "IHmiResourceManager";
        EXPECT_EQ(narrow(Speech::Types::Utilities::ResolveAppName(SHmiResourceHandle(0x29001000))),
                  texts ? "Navigation" : "");
        EXPECT_EQ(narrow(Speech::Database::getText(0x29002001u)), texts ? "Playing music by %ARTIST%." : "687874049");
        Speech::INameService* names = modhost::get<Speech::INameService>();
        EXPECT_EQ(names != nullptr, std::string(c.iface) != "Speech::INameService");
        const CSpeechTurn::SResult turn = CSpeechTurn::run();
        EXPECT_EQ(turn.bDone, texts);
        EXPECT_EQ(turn.city, "Berlin");
    }
}

// The resource manager's table and the database's order of text types,
// with the dialog service's choice of the first text type from the manifest.
TEST_F(SpeechStandIn, TextsByKindAndTheDatabaseOrderOfTypes)
{
    const std::string table = "0x10 0 popup\n"
                              "0x10 2 second\n"
                              "0x10 3 first\n"
                              "0x11 0 only popup\n"
                              "0x12 1 short\n"
                              "0x13 hmi  M\xC3\xBCnchen \xE2\x82\xAC\n"
                              "0x13 prompt   a prompt  with  blanks \n"
                              "0x14 8 type out of range\n"
                              "zz hmi no id\n"
                              "0x15 hmi\n"
                              "0x16 bogus text\n"
                              "0x11 0 replaced popup\n"
                              "0x17 7 \xFF\xC3 raw bytes\n";
    for (const char* first : {"0", "1"}) {
        SCOPED_TRACE(first);
        TearDown();
        SetUp();
        CHmiDiagCapture capture;
        load({{"speech.xml", manifestWith("firstTextType", first)}, {"speech_texts.txt", table}});
        for (unsigned int line : {8u, 9u, 10u, 11u}) {
            EXPECT_EQ(reportsWith(capture, "speech_texts.txt:" + std::to_string(line) + ": "), 1u) << line;
        }
        const bool firstType = std::string(first) == "1";
        ASSERT_NE(modhost::get<Speech::IDialog>(), nullptr);
        EXPECT_EQ(modhost::get<Speech::IDialog>()->useFirstTextType(), firstType);

        struct SCase {
            unsigned int id;
            const char* text;
        };
        const SCase cases[] = {{0x10, firstType ? "first" : "second"}, {0x11, "replaced popup"},
                               {0x12, "18"}, {0x14, "20"}, {0x99, "153"}};
        for (const SCase& c : cases) {
            EXPECT_EQ(narrow(Speech::Database::getText(c.id)), c.text) << c.id;
        }
        WString text;
        EXPECT_TRUE(Speech::Database::getPopupShortText(SHmiResourceHandle(0x12), text));
        EXPECT_EQ(narrow(text), "short");
        EXPECT_TRUE(Speech::Database::getPopupShortText(SHmiResourceHandle(0x11), text)); // falls back
        EXPECT_EQ(narrow(text), "replaced popup");

        IHmiResourceManager* rm = modhost::get<IHmiResourceManager>();
        ASSERT_NE(rm, nullptr);
        ASSERT_TRUE(rm->getHmiText(SHmiResourceHandle(0x13), text));
        const unsigned short muenchen[] = {'M', 0xFC, 'n', 'c', 'h', 'e', 'n', ' ', 0x20AC, 0};
        EXPECT_TRUE(text == WString(muenchen));
        ASSERT_TRUE(rm->getHmiPromptText(SHmiResourceHandle(0x13), text));
        EXPECT_EQ(narrow(text), "a prompt  with  blanks");
        ASSERT_TRUE(rm->getSpeechText(SHmiResourceHandle(0x17), 7, text));
        const unsigned short raw[] = {0xFF, 0xC3, ' ', 'r', 'a', 'w', ' ', 'b', 'y', 't', 'e', 's', 0};
        EXPECT_TRUE(text == WString(raw));
        // Nothing of another kind, type or id; the text comes back empty.
        text = w("stale");
        EXPECT_FALSE(rm->getHmiText(SHmiResourceHandle(0x10), text));
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(rm->getSpeechText(SHmiResourceHandle(0x10), 8, text));
        EXPECT_FALSE(rm->getSpeechText(SHmiResourceHandle(0x10), 0xFFFFFFFFu, text));
        EXPECT_FALSE(rm->getHmiText(SHmiResourceHandle(0x15), text));
    }
}

// A line longer than the reader keeps is refused whole; the lines after it
// still count.
TEST_F(SpeechStandIn, OverlongLineIsRefusedAndTheRestStillCounts)
{
    CHmiDiagCapture capture;
    load({{"speech_commands.txt", "1001\n" + std::string(1u << 20, '7') + "\n2001\n"}});
    EXPECT_EQ(reportsWith(capture, "speech_commands.txt:2: line too long"), 1u);
    Speech::ICommandListService* commands = modhost::get<Speech::ICommandListService>();
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(commands->isCommandCoded(1001));
    EXPECT_TRUE(commands->isCommandCoded(2001));
}

// Names for trace lines: the ruleset's lines name the intent groups through
// the name service.
TEST_F(SpeechStandIn, NamesOfStatesAndIntentGroupsReachTheRulesetLines)
{
    load();
    Speech::INameService* names = modhost::get<Speech::INameService>();
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names->getStateName(13).c_str(), "Recog");
    EXPECT_STREQ(names->getStateName(99).c_str(), "STATE_99");
    EXPECT_STREQ(names->getIntentGroupName(12).c_str(), "NavDestination");
    EXPECT_STREQ(names->getIntentGroupName(4294967295u).c_str(), "GROUP_4294967295");

    tagQTX_ScopeEntry* scope = QTX_findEntry(QTX_hash("Speech_SpeechTypes_SpeechRulset"));
    ASSERT_NE(scope, nullptr);
    const unsigned char old = scope->ucLevel;
    scope->ucLevel = 0x40; // console copies on standard output
    ::testing::internal::CaptureStdout();
    Speech::CSpeechRuleset rules;
    rules.addRule(12, 80);
    rules.addRule(77, 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    scope->ucLevel = old;
    EXPECT_NE(out.find("Adding rule INTENTGROUP_NavDestination with weight: 80\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Adding rule INTENTGROUP_GROUP_77 with weight: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("CSpeechRuleset: - INTENTGROUP_NavDestination\nCSpeechRuleset: - INTENTGROUP_GROUP_77"),
              std::string::npos)
        << out;
}

// The framework's active dialog is the dialog state service's dialog named by
// the manifest; an intent writes its slots there.
TEST_F(SpeechStandIn, ActiveDialogFollowsTheManifest)
{
    load({{"speech.xml", manifestWith("currentDialog", "9")}});
    Speech::IFramework* framework = modhost::get<Speech::IFramework>();
    Speech::IDialogStateService* states = modhost::get<Speech::IDialogStateService>();
    ASSERT_NE(framework, nullptr);
    ASSERT_NE(states, nullptr);
    Speech::CSpeechDialog* active = framework->getCurrentDialog();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active, states->getDialog(9));

    Speech::CSpeechIntent intent;
    intent.getSlotContainer().setSlotValue(Speech::RECOG_SLOT_Ent_ArtistName, w("Nina"));
    EXPECT_TRUE(intent.writeSlotValuesToCurrentState());
    EXPECT_EQ(narrow(active->getSlotContainer().getStringValueFromSlotByIndex(Speech::RECOG_SLOT_Ent_ArtistName, 1)),
              "Nina");
    EXPECT_FALSE(states->getDialog(5)->getSlotContainer().hasSlotDefined(Speech::RECOG_SLOT_Ent_ArtistName));
}

// Ids come from callers: the service keeps a bounded number of states and
// dialogs and answers null (with a report) past the bound.
TEST_F(SpeechStandIn, StatesAndDialogsAreBounded)
{
    load();
    Speech::IDialogStateService* states = modhost::get<Speech::IDialogStateService>();
    ASSERT_NE(states, nullptr);
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_NE(states->getStateSlotContainer(i * 4099u), nullptr) << i;
    }
    for (unsigned int i = 0; i < 256; ++i) {
        ASSERT_NE(states->getDialog(0xFFFFFFFFu - i), nullptr) << i;
    }
    CHmiDiagCapture capture;
    EXPECT_EQ(states->getStateSlotContainer(1), nullptr);
    EXPECT_EQ(states->getDialog(1), nullptr);
    EXPECT_NE(states->getStateSlotContainer(4099), nullptr); // known ones still answer
    EXPECT_NE(states->getDialog(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(capture.asserts().size(), 2u);
    // A stored dialog still passes its container to the global-slot
    // operations.
    Speech::SlotContainer intent;
    EXPECT_FALSE(intent.copySlotValuesToState(1, Speech::RECOG_SLOT_Nav_ZIP));
}

// Stopping the dialog state service ends the conversation: the next use
// through the cache starts it again with empty containers, and its
// dependent framework stops first.
TEST_F(SpeechStandIn, StopAndRestartOfTheDialogStateService)
{
    load();
    Speech::IDialogStateService* before = modhost::get<Speech::IDialogStateService>();
    ASSERT_NE(before, nullptr);
    Speech::SlotContainer user;
    user.setSlotValue(Speech::SLOT_Nav_CityName, w("Berlin"));
    before->getStateSlotContainer(3)->setSlotValue(Speech::RECOG_SLOT_Nav_ZIP, w("10117"));

    PluginFramework::PluginProxy* proxy = host()->getManager()->findRealProxy("Speech::IDialogStateService");
    ASSERT_NE(proxy, nullptr);
    ASSERT_EQ(host()->stopPlugin(proxy), PluginFramework::PluginOk);
    // The framework depends on it and stopped first.
    EXPECT_NE(stateOf("Speech::IFramework"), static_cast<unsigned int>(PluginFramework::Started));
    EXPECT_NE(stateOf("Speech::IDialogStateService"), static_cast<unsigned int>(PluginFramework::Started));
    // The next use through the cache starts it again, with nothing of the
    // conversation before.
    EXPECT_EQ(narrow(user.getStringValueFromSlotByIndex(Speech::SLOT_Nav_CityName, 1)), "");
    EXPECT_EQ(stateOf("Speech::IDialogStateService"), static_cast<unsigned int>(PluginFramework::Started));
    Speech::IDialogStateService* after = modhost::get<Speech::IDialogStateService>();
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->getStateSlotContainer(3)->hasSlotDefined(Speech::RECOG_SLOT_Nav_ZIP));
    // A stop and start by the manager: the cache follows the service.
    ASSERT_EQ(host()->stopPlugin(proxy), PluginFramework::PluginOk);
    ASSERT_EQ(host()->startPlugin(proxy), PluginFramework::PluginOk);
    EXPECT_TRUE(user.setSlotValue(Speech::SLOT_Nav_CityName, w("Potsdam")));
    Speech::IDialogStateService* restarted = modhost::get<Speech::IDialogStateService>();
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(
        narrow(restarted->getGlobalSlotContainer()->getStringValueFromSlotByIndex(Speech::SLOT_Nav_CityName, 1)),
        "Potsdam");
}

// Two threads with scopes of their own ask for the same states and dialogs
// at once: each id gets one container and one dialog.
TEST_F(SpeechStandIn, TwoThreadsShareStatesAndDialogs)
{
    load();
    const unsigned int kIds = 200;
    std::vector<Speech::SlotContainer*> seen[2];
    std::vector<Speech::CSpeechDialog*> dialogs[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            Speech::IDialogStateService* states = modhost::get<Speech::IDialogStateService>();
            for (unsigned int i = 0; i < kIds && states != nullptr; ++i) {
                seen[t].push_back(states->getStateSlotContainer(i));
                dialogs[t].push_back(states->getDialog(i % 50));
            }
            host()->releaseThreadScope(COSThread::getCurrentThreadObj());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(seen[0].size(), kIds);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(dialogs[0], dialogs[1]);
}

// Open file descriptors of the process.
size_t openDescriptors()
{
    size_t n = 0;
    for (boost::filesystem::directory_iterator it("/proc/self/fd"), end; it != end; ++it) {
        ++n;
    }
    return n;
}

// The whole stand-in brought up and taken down many times in one process:
// each time a fresh conversation, and no descriptor left open.
TEST_F(SpeechStandIn, ThousandLoadAndDisposeCycles)
{
    const size_t descriptors = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            TearDown();
            SetUp();
        }
        load();
        Speech::SlotContainer slots;
        ASSERT_EQ(narrow(slots.getStringValueFromSlotByIndex(Speech::SLOT_Nav_CityName, 1)), "");
        ASSERT_TRUE(slots.setSlotValue(Speech::SLOT_Nav_CityName, w("Berlin")));
        ASSERT_EQ(narrow(Speech::Database::getText(0x29001001u)), "Navigating to %CITY%, %STREET%.");
        ASSERT_NE(modhost::get<Speech::IFramework>()->getCurrentDialog(), nullptr);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

// The scripted turn of the speech turn sample, on the stand-in's services.
TEST_F(SpeechStandIn, ScriptedTurnChoosesTheDestinationAndSpeaksIt)
{
    struct SCase {
        const char* firstTextType;
        const char* prompt;
    };
    const SCase cases[] = {
        {"0", "<address>Navigating to Berlin, Unter den Linden.</address>"},
        {"1", "<address>Route to Unter den Linden in Berlin is being calculated.</address>"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.firstTextType);
        TearDown();
        SetUp();
        CHmiDiagCapture capture;
        load({{"speech.xml", manifestWith("firstTextType", c.firstTextType)}});
        const CSpeechTurn::SResult turn = CSpeechTurn::run();
        EXPECT_TRUE(turn.bDone);
        EXPECT_EQ(turn.nIntentGroup, 12u); // the destination outweighs the artist
        EXPECT_EQ(turn.city, "Berlin");
        EXPECT_EQ(turn.prompt, c.prompt);
        EXPECT_EQ(turn.appName, "Navigation");
        EXPECT_EQ(turn.nDialogAnswer, static_cast<unsigned int>(Speech::CSpeechDlgCmd::CMD_NO_ACTION));
        // The target dialog got the intent's recogniser slots.
        Speech::CSpeechDialog* dialog = modhost::get<Speech::IDialogStateService>()->getDialog(CSpeechTurn::kTargetDialog);
        EXPECT_EQ(narrow(dialog->getSlotContainer().getStringValueFromSlotByIndex(Speech::RECOG_SLOT_Nav_StreetName, 1)),
                  "Unter den Linden");
        EXPECT_FALSE(dialog->getSlotContainer().hasSlotDefined(Speech::RECOG_SLOT_Ent_ArtistName));
        EXPECT_TRUE(capture.asserts().empty()) << capture.asserts()[0].message;
    }
}

} // namespace
