#include "CHmiDiagEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiDiagEvent)

void CHmiDiagEvent::initEvent()
{
    m_nValue = 0;
    m_Payload.reset();
}

void CHmiDiagEvent::freeEvent()
{
    initEvent();
}

bool CHmiDiagEvent::save(IHmiStream* s)
{
    if (!CHmiEvent::save(s)) {
        return false;
    }
    bool bRet = writeUInt32(s, m_nValue);
    unsigned int nLength = m_Payload.getLength();
    if (!writeUInt32(s, nLength)) {
        return false;
    }
    if (nLength > 0) {
        int nWritten = s->write(m_Payload.getData(), nLength);
        if (nWritten < 0 || static_cast<unsigned int>(nWritten) < nLength) {
            return false;
        }
    }
    return bRet;
}

bool CHmiDiagEvent::load(IHmiStream* s)
{
    if (!CHmiEvent::load(s)) {
        return false;
    }
    unsigned int nValue = 0;
    bool bRet = readUInt32(s, nValue);
    if (bRet) {
        m_nValue = nValue;
    }
    unsigned int nLength = 0;
    if (!readUInt32(s, nLength)) {
        // A stream that ends before the length is not a complete event.
        return false;
    }
    if (nLength == 0) {
        m_Payload.reset();
        return bRet;
    }
    void* pBuffer = m_Payload.getBufferSetSize(nLength);
    if (pBuffer == nullptr) {
        return false;
    }
    int nRead = s->read(pBuffer, nLength);
    if (nRead < 0 || static_cast<unsigned int>(nRead) < nLength) {
        return false;
    }
    return bRet;
}
