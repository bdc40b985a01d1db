#include "HmiConnections.h"

#include "HmiAssert.h"

#include <mutex>

namespace {

bool prepareSocketLayer()
{
    // The socket layer is prepared once per process; later callers take the
    // remembered result.
    static std::once_flag s_once;
    static bool s_bReady = false;
    std::call_once(s_once, [] { s_bReady = COSSocket::initSocket(); });
    return s_bReady;
}

} // namespace

COSSocket* createTCPIPConnection(const CHmiIpcString& rAddress)
{
    if (rAddress.getKind() != CHmiIpcString::eKindTcpIp) {
        HMI_ASSERT(false);
        return nullptr;
    }
    prepareSocketLayer();
    THmiString<char> localName;
    COSSocket::getLocalHostName(localName);
    COSSocket* pSocket = new COSSocket();
    if (!HMI_ASSERT(nullptr != pSocket)) {
        return nullptr;
    }
    bool bOk = pSocket->create(localName.c_str(), 0, COSSocket::eTypeStream, false);
    if (bOk) {
        pSocket->setDefaultOpt();
        bOk = pSocket->connect(rAddress.getHost().c_str(), rAddress.getPort());
    }
    if (!bOk) {
        delete pSocket;
        return nullptr;
    }
    return pSocket;
}
