#ifndef CHMI_IPC_STRING_H
#define CHMI_IPC_STRING_H
// CHmiIpcString: the address of an inter-process connection.
//
// Kinds: eKindNone (0, no valid address), eKindLocal (1, a local endpoint
// named by a path), eKindTcpIp (2, a host and a port).
// Text form (parse / format):
//   "tcp://<host>:<port>"   TCP/IP; the host is a name, a dotted IPv4 address
//                           or an IPv6 address in brackets ("tcp://[::1]:80");
//                           the port is decimal, 1..65535
//   "local://<path>"        local endpoint; the path must not be empty
// The scheme is case-insensitive; format() writes it in lower case. Anything
// else does not parse (parse returns false and the address becomes eKindNone).
#include "THmiString.h"

class CHmiIpcString {
public:
    enum EKind { eKindNone = 0, eKindLocal = 1, eKindTcpIp = 2 };

    CHmiIpcString() = default;
    // Parses the text form; an invalid text gives eKindNone.
    explicit CHmiIpcString(const char* text) { parse(text); }
    // A TCP/IP address.
    CHmiIpcString(const char* host, unsigned int port) { setTcpIp(host, port); }

    bool parse(const char* text);
    THmiString<char> format() const;

    // False (and eKindNone) for an empty host or a port outside 1..65535.
    bool setTcpIp(const char* host, unsigned int port);
    // False (and eKindNone) for an empty path.
    bool setLocal(const char* path);
    void clear();

    int getKind() const { return m_eKind; }
    bool isTcpIp() const { return m_eKind == eKindTcpIp; }
    bool isValid() const { return m_eKind != eKindNone; }
    // Host (TCP/IP) or path (local); empty for eKindNone.
    const THmiString<char>& getHost() const { return m_strHost; }
    // Port (TCP/IP), else 0.
    unsigned int getPort() const { return m_nPort; }

    bool operator==(const CHmiIpcString& o) const
    {
        return m_eKind == o.m_eKind && m_strHost == o.m_strHost && m_nPort == o.m_nPort;
    }
    bool operator!=(const CHmiIpcString& o) const { return !(*this == o); }

private:
    EKind m_eKind = eKindNone;
    THmiString<char> m_strHost;
    unsigned int m_nPort = 0;
};

#endif
