#include "CHmiIpcString.h"

#include <cstring>
#include <strings.h>

namespace {

// Decimal port 1..65535, digits only.
bool parsePort(const char* p, unsigned int& port)
{
    if (p == nullptr || *p == '\0') {
        return false;
    }
    unsigned long v = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<unsigned long>(*p - '0');
        if (v > 65535) {
            return false;
        }
    }
    if (v == 0) {
        return false;
    }
    port = static_cast<unsigned int>(v);
    return true;
}

} // namespace

void CHmiIpcString::clear()
{
    m_eKind = eKindNone;
    m_strHost.makeEmpty();
    m_nPort = 0;
}

bool CHmiIpcString::setTcpIp(const char* host, unsigned int port)
{
    clear();
    if (host == nullptr || *host == '\0' || port == 0 || port > 65535) {
        return false;
    }
    m_eKind = eKindTcpIp;
    m_strHost = host;
    m_nPort = port;
    return true;
}

bool CHmiIpcString::setLocal(const char* path)
{
    clear();
    if (path == nullptr || *path == '\0') {
        return false;
    }
    m_eKind = eKindLocal;
    m_strHost = path;
    return true;
}

bool CHmiIpcString::parse(const char* text)
{
    clear();
    if (text == nullptr) {
        return false;
    }
    static const char kTcp[] = "tcp://";
    static const char kLocal[] = "local://";
    if (strncasecmp(text, kLocal, sizeof(kLocal) - 1) == 0) {
        return setLocal(text + sizeof(kLocal) - 1);
    }
    if (strncasecmp(text, kTcp, sizeof(kTcp) - 1) != 0) {
        return false;
    }
    const char* rest = text + sizeof(kTcp) - 1;
    std::string host;
    const char* portText = nullptr;
    if (*rest == '[') {
        const char* close = std::strchr(rest, ']');
        if (close == nullptr || close[1] != ':') {
            return false;
        }
        host.assign(rest + 1, static_cast<size_t>(close - rest - 1));
        portText = close + 2;
    } else {
        const char* colon = std::strrchr(rest, ':');
        if (colon == nullptr) {
            return false;
        }
        host.assign(rest, static_cast<size_t>(colon - rest));
        if (host.find(':') != std::string::npos) {
            return false; // IPv6 addresses need brackets
        }
        portText = colon + 1;
    }
    unsigned int port = 0;
    // Hosts containing '/', brackets or spaces are refused, as is any port text that is not a
    // plain decimal number in 1..65535.
    if (host.empty() || host.find_first_of("/[] ") != std::string::npos || !parsePort(portText, port)) {
        return false;
    }
    return setTcpIp(host.c_str(), port);
}

THmiString<char> CHmiIpcString::format() const
{
    THmiString<char> s;
    switch (m_eKind) {
    case eKindTcpIp:
        if (m_strHost.find(':') >= 0) {
            s.format("tcp://[%s]:%u", m_strHost.c_str(), m_nPort);
        } else {
            s.format("tcp://%s:%u", m_strHost.c_str(), m_nPort);
        }
        break;
    case eKindLocal:
        s.format("local://%s", m_strHost.c_str());
        break;
    default:
        break;
    }
    return s;
}
