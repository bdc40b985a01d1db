/*
 * Gives the host a small set of test commands. onAttach registers the fixed names with the test
 * command service and, only when at least one is accepted, subscribes onTestCmd to the
 * CHmiTestCmdEvent group on the unit; onDetach undoes both. onTestCmd turns an incoming command
 * into text through run, traces it, and sends an answer event through the IHmiDataSink plugin when
 * one exists. run answers only from the SFacts copy taken at construction, which nothing here
 * changes afterwards.
 */
#include "CHostTestCommands.h"

#include "CHmiTestCmdEvent.h"
#include "CHmiTestCmdService.h"
#include "HmiStringUtils.h"
#include "IHmiDataSink.h"
#include "IHmiProcUnit.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

#include <cstdio>

QTX_SCOPE(HmiHost_CHostTestCommands, 0x34);

namespace {
// Registered in onAttach and unregistered in onDetach in this order.
const char* const kCommands[] = {"coding", "help", "languages", "units"};

std::string hex32(unsigned int v)
{
    char text[16];
    // Always eight hex digits; for example, 0x1a2b gives "0x00001a2b".
    snprintf(text, sizeof text, "0x%08x", v);
    return text;
}
} // namespace

CHostTestCommands::CHostTestCommands(CHmiTestCmdService& rService, const SFacts& facts)
    : m_rService(rService), m_facts(facts)
{
}

CHostTestCommands::~CHostTestCommands() {}

void CHostTestCommands::onAttach(IHmiProcUnit& unit)
{
    m_pUnit = &unit;
    // The service refuses everything when the coding does not enable test
    // commands; then the host offers none.
    unsigned int nRegistered = 0;
    for (const char* c : kCommands) {
        if (m_rService.registerTestCmd(toUnicodeString(c))) {
            ++nRegistered;
        }
    }
    // Registration counts as done when any single name was accepted.
    m_bRegistered = nRegistered > 0;
    if (!m_bRegistered) {
        QTX_TRACE(HmiHost_CHostTestCommands, "test commands are off in this coding");
        return;
    }
    // The wildcard delivers every type of the group, answers included; onTestCmd drops the
    // answers.
    registerHmiEvent(&unit, this, &CHostTestCommands::onTestCmd, CHmiTestCmdEvent::EVENTGROUP, DISPATCH_WILDCARD);
    QTX_TRACE(HmiHost_CHostTestCommands, "%u test commands on unit %u", nRegistered, unit.getID());
}

void CHostTestCommands::onDetach(IHmiProcUnit& unit)
{
    if (m_bRegistered) {
        unregisterHmiEvent(&unit, this, &CHostTestCommands::onTestCmd, CHmiTestCmdEvent::EVENTGROUP,
                           DISPATCH_WILDCARD);
        for (const char* c : kCommands) {
            m_rService.unregisterTestCmd(toUnicodeString(c));
        }
        m_bRegistered = false;
    }
    m_pUnit = nullptr;
}

std::string CHostTestCommands::run(const std::string& command) const
{
    if (command == "help") {
        std::string text = "commands:";
        // Lists the names the service actually holds, not kCommands.
        for (const THmiString<unsigned short>& c : m_rService.getTestCmds()) {
            text += " ";
            text += toAsciiString(c).c_str();
        }
        return text;
    }
    if (command == "coding") {
        return std::string(m_facts.bCodingChanged ? "changed" : "unchanged") + " since the last start, VA checksum " +
               hex32(m_facts.nVACheckSum) + ", IVA checksum " + hex32(m_facts.nIVACheckSum);
    }
    if (command == "languages") {
        if (m_facts.languages.empty()) {
            return "no master language in the coding";
        }
        // For example, languages {5, 7, 9} gives "master 5, offered 7 9".
        std::string text = "master " + std::to_string(m_facts.languages[0]) + ", offered";
        for (size_t i = 1; i < m_facts.languages.size(); ++i) {
            text += " " + std::to_string(m_facts.languages[i]);
        }
        return text;
    }
    if (command == "units") {
        return std::to_string(m_facts.nUnits) + " units";
    }
    return "unknown test command (try help)";
}

void CHostTestCommands::onTestCmd(const CHmiEvent* pEvent)
{
    const CHmiTestCmdEvent* pCommand = dynamic_cast<const CHmiTestCmdEvent*>(pEvent);
    // The event is ignored when it is of another class, when the client is detached, or when it is
    // itself an answer, so an answer never causes another answer.
    if (pCommand == nullptr || m_pUnit == nullptr ||
        CHmiDispatchInfo::decodeType(pCommand->getDispatchInfo()) == ANSWER_TYPE) {
        return;
    }
    const std::string command = toAsciiString(pCommand->getCommand()).c_str();
    const std::string result = run(command);
    QTX_TRACE(HmiHost_CHostTestCommands, "test command '%s': %s", command.c_str(), result.c_str());

    // Looked up for each command; without the plugin the result only reaches the trace.
    IHmiDataSink* pSink = modhost::get<IHmiDataSink>();
    if (pSink == nullptr) {
        return; // the host does not listen for event streams
    }
    CHmiTestCmdEvent* pAnswer = CHmiTestCmdEvent::create();
    // The host's own reference keeps the answer alive through putEvent and is dropped afterwards.
    pAnswer->addRefCount();
    pAnswer->setDispatchInfo(CHmiDispatchInfo::encode(CHmiTestCmdEvent::EVENTGROUP, ANSWER_TYPE));
    pAnswer->setCommand(toUnicodeString((command + ": " + result).c_str()));
    pAnswer->setProcUnit(m_pUnit);
    if (!pSink->putEvent(*pAnswer)) {
        QTX_WARNING(HmiHost_CHostTestCommands, "answer to test command '%s' not sent", command.c_str());
    }
    pAnswer->remRefCount();
}
