#ifndef HMI_CONNECTIONS_H
#define HMI_CONNECTIONS_H
// Connections of the event core to other processes.
//
// createTCPIPConnection: a TCP socket connected to the address (kind TCP/IP,
// host and port), with the usual options set; null when the address is of
// another kind (reported) or the connection cannot be made. The caller owns
// the socket. The first call prepares the process's socket layer. The connect
// waits as long as the system does (minutes for a peer that does not answer);
// the form with nTimeoutMs gives up after that many milliseconds (negative:
// no limit), errno ETIMEDOUT.
#include "CHmiIpcString.h"
#include "COSSocket.h"

COSSocket* createTCPIPConnection(const CHmiIpcString& rAddress);
COSSocket* createTCPIPConnection(const CHmiIpcString& rAddress, int nTimeoutMs);

#endif
