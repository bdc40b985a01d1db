/*
 * Event carrying a register flag and a dispatch info word; initEvent and freeEvent reset both, and
 * they are streamed after the base event's fields as two 32-bit values.
 */
#include "CHmiRegisterEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiRegisterEvent)

void CHmiRegisterEvent::initEvent()
{
    m_bRegister = true;
    m_nDispatchInfo = 0;
}

void CHmiRegisterEvent::freeEvent()
{
    initEvent();
}

bool CHmiRegisterEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    // The flag goes out as 1 or 0; the second write is tried even after a failed first one, and
    // the result is true only if both succeed.
    bool bRet = writeUInt32(s, m_bRegister ? 1U : 0U);
    bRet = writeUInt32(s, m_nDispatchInfo) && bRet;
    return bRet;
}

bool CHmiRegisterEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    unsigned int nRegister = 0;
    bool bRet = readUInt32(s, nRegister);
    if (bRet) {
        m_bRegister = nRegister != 0;
    }
    bRet = readUInt32(s, m_nDispatchInfo) && bRet;
    return bRet;
}
