#include "CHmiDiagEvent.h"

#include "HmiStreamIO.h"

HMI_IMPLEMENT_EVENT(CHmiDiagEvent)
HMI_IMPLEMENT_EVENT_FACTORY(CHmiDiagEvent)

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
    // The length comes from outside: memory is taken for the bytes that are
    // there, never for what the length announces. A stream of known size
    // must hold them all; otherwise they are read in pieces.
    const long nSize = s->getSize();
    const long nPos = s->tell();
    if (nSize >= 0 && nPos >= 0 && (nPos > nSize || static_cast<unsigned long>(nSize - nPos) < nLength)) {
        return false;
    }
    m_Payload.reset();
    unsigned char piece[4096];
    unsigned int nLeft = nLength;
    while (nLeft > 0) {
        const unsigned int nAsk = nLeft < sizeof piece ? nLeft : static_cast<unsigned int>(sizeof piece);
        const int nRead = s->read(piece, nAsk);
        if (nRead <= 0 || !m_Payload.append(piece, static_cast<unsigned int>(nRead))) {
            return false;
        }
        nLeft -= static_cast<unsigned int>(nRead);
    }
    return bRet;
}
