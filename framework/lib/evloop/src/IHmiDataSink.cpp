#include "IHmiDataSink.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiEvent.h"
#include "COSProcess.h"
#include "HmiAssert.h"
#include "HmiStreamIO.h"
#include "IHmiProcUnit.h"

bool IHmiDataSink::encode(CHmiBufferStream& rStream, CHmiEvent& rEvent)
{
    rStream.reset();
    const unsigned char nProcess = COSProcess::m_pProcess != nullptr ? COSProcess::m_pProcess->getID() : 0;
    // An event that no unit sent or received carries unit 0.
    const unsigned char nUnit = rEvent.getProcUnit() != nullptr ? rEvent.getProcUnitID() : 0;
    if (!writeUInt8(&rStream, nProcess) || !writeUInt8(&rStream, nUnit) ||
        !writeUInt32(&rStream, rEvent.getDispatchInfo())) {
        return false;
    }
    return writeStreamable(&rStream, &rEvent);
}

bool IHmiDataSink::decodeEvent(CHmiBufferStreamRO& rStream, CHmiEvent** ppEvent)
{
    return decodeEvent(rStream, ppEvent, true);
}

bool IHmiDataSink::decodeEvent(CHmiBufferStreamRO& rStream, CHmiEvent** ppEvent, bool bReport)
{
    if (ppEvent == nullptr) {
        return false;
    }
    *ppEvent = nullptr;
    IHmiStreamable* pObject = nullptr;
    bool bRet = rStream.seek(0, IHmiStream::eSeekBegin) && readStreamable(&rStream, &pObject);
    if (bRet) {
        CHmiEvent* pEvent = dynamic_cast<CHmiEvent*>(pObject);
        // The frame must end where the event ends: bytes left over mean the
        // length or the contents do not belong to this class.
        if (pEvent == nullptr || rStream.tell() != rStream.getSize()) {
            if (pEvent != nullptr) {
                pEvent->remRefCount();
            } else {
                CHmiClassFactory::deleteObjectByName(pObject);
            }
            bRet = false;
        } else {
            *ppEvent = pEvent;
        }
    }
    if (!bRet && bReport) {
        HMI_ASSERT(bRet);
    }
    return bRet;
}
