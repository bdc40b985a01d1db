/*
 * Streams a test command event. save writes the base event fields and then the command text, and
 * load reads them back in the same order.
 */
#include "CHmiTestCmdEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiTestCmdEvent)
HMI_IMPLEMENT_EVENT_FACTORY(CHmiTestCmdEvent)

void CHmiTestCmdEvent::initEvent() {}

void CHmiTestCmdEvent::freeEvent() {}

bool CHmiTestCmdEvent::save(IHmiStream* s)
{
    // When the base fields fail to write, the text is not written.
    return CHmiEvent::save(s) && writeString(s, m_Command);
}

bool CHmiTestCmdEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    // The text is taken only when it was read whole.
    THmiString<unsigned short> command;
    if (!readString(s, command)) {
        return false;
    }
    m_Command = command;
    return true;
}
