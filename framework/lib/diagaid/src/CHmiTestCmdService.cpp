#include "CHmiTestCmdService.h"

#include "CHmiSingleLock.h"
#include "CHmiTestCmdEvent.h"
#include "HmiAssert.h"
#include "IHmiProcUnit.h"
#include "IHmiVariantServer.h"
#include "PluginInstanceGetter.h"
#include "QTX_tracesite.h"

QTX_SCOPE(DiagAid_CHmiTestCmdService, 0x30);

CHmiTestCmdService::CHmiTestCmdService() {}

CHmiTestCmdService::~CHmiTestCmdService() {}

bool CHmiTestCmdService::isEnabled()
{
    IHmiVariantServer* pVariantServer = modhost::get<IHmiVariantServer>();
    return pVariantServer != nullptr && pVariantServer->isVariantSet(TESTCMD_VARIANT);
}

bool CHmiTestCmdService::registerTestCmd(THmiString<unsigned short> command)
{
    if (!isEnabled()) {
        return false;
    }
    CHmiSingleLock lock(m_mutex);
    if (m_commands.find(command) != nullptr) {
        HMI_ASSERT_COMMENT(false, "This CHmiString is already registered!");
        return false;
    }
    // The list stays in ascending order: the new command goes before the
    // first one that sorts after it.
    for (auto it = m_commands.begin(); it != m_commands.end(); ++it) {
        if (command < *it) {
            m_commands.insertBefore(it.position(), command);
            return true;
        }
    }
    m_commands.addTail(command);
    return true;
}

bool CHmiTestCmdService::unregisterTestCmd(THmiString<unsigned short> command)
{
    if (!isEnabled()) {
        return false;
    }
    CHmiSingleLock lock(m_mutex);
    if (m_commands.find(command) == nullptr) {
        HMI_ASSERT_COMMENT(false, "Can not unregister CHmiStrings that have not been registered!");
        return false;
    }
    m_commands.removeIf([&command](const THmiString<unsigned short>& c) { return c == command; });
    return true;
}

bool CHmiTestCmdService::invokeTestCmd(THmiString<unsigned short> command)
{
    if (!isEnabled()) {
        return false;
    }
    CHmiSingleLock lock(m_mutex);
    CHmiTestCmdEvent* pEvent = new CHmiTestCmdEvent();
    pEvent->setDispatchInfo(CHmiDispatchInfo::encode(CHmiTestCmdEvent::EVENTGROUP, DISPATCH_WILDCARD));
    pEvent->initEvent();
    pEvent->setCommand(command);
    // The unit of this thread, without the report getHmiProcUnit makes: a
    // thread without a unit is an expected answer here.
    IHmiProcUnit* pProcUnit = modhost::get<IHmiProcUnit>();
    if (pProcUnit == nullptr) {
        QTX_WARNING(DiagAid_CHmiTestCmdService, "invokeTestCmd: no processing unit on this thread");
        pEvent->deleteEvent(); // nobody took a reference
        return false;
    }
    // From here on the event belongs to the event system.
    return pProcUnit->sendEvent(pEvent);
}

THmiList<THmiString<unsigned short>> CHmiTestCmdService::getTestCmds() const
{
    CHmiSingleLock lock(m_mutex);
    return m_commands;
}
