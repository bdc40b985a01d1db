/*
 * Opens a TCP stream socket to the host and port of a TCP/IP address, preparing the process's
 * socket layer once beforehand; the one-argument form passes -1 as the timeout.
 */
#include "HmiConnections.h"

#include "HmiAssert.h"

#include <cerrno>
#include <mutex>

namespace {

bool prepareSocketLayer()
{
    // The socket layer is prepared once per process; later callers take the
    // remembered result.
    static std::once_flag s_once;
    static bool s_bReady = false;
    // If initSocket fails, false is kept and returned to every later caller without a retry.
    std::call_once(s_once, [] { s_bReady = COSSocket::initSocket(); });
    return s_bReady;
}

} // namespace

COSSocket* createTCPIPConnection(const CHmiIpcString& rAddress)
{
    return createTCPIPConnection(rAddress, -1);
}

COSSocket* createTCPIPConnection(const CHmiIpcString& rAddress, int nTimeoutMs)
{
    // Any other address kind asserts and yields null.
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
        bOk = pSocket->connect(rAddress.getHost().c_str(), rAddress.getPort(), nTimeoutMs);
    }
    if (!bOk) {
        // errno is saved because delete may change it, so the caller still sees the cause from
        // create or connect.
        const int saved = errno;
        delete pSocket;
        errno = saved;
        return nullptr;
    }
    return pSocket;
}
