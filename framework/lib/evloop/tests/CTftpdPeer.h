#ifndef CTFTPD_PEER_H
#define CTFTPD_PEER_H
// Debian's tftpd-hpa as a test peer: started in the foreground on a free
// loopback port, serving (and taking new files into) a private folder;
// killed and reaped with the object. Never the system's service.
#include "COSSocket.h"
#include "CTestChildProcess.h"
#include "HmiTestWait.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace evltest {

// A free UDP port on loopback (taken and released again).
inline unsigned int freeUdpPort()
{
    COSSocket s;
    return s.create("127.0.0.1", 0, COSSocket::eTypeDatagram, true) ? s.getLocalPort() : 0;
}

// ---------------------------------------------------------------- real server

// Debian's tftpd-hpa in the foreground on a loopback port, serving (and
// taking new files into) a private folder.
class CTftpd {
public:
    explicit CTftpd(const std::string& dir)
    {
        for (int attempt = 0; attempt < 5 && !m_bUp; ++attempt) {
            m_nPort = freeUdpPort();
            std::vector<std::string> args{"/usr/sbin/in.tftpd", "-L", "-a", "127.0.0.1:" + std::to_string(m_nPort),
                                          "-c", "-p", "-u", getuid() == 0 ? "root" : std::to_string(getuid())};
            if (getuid() == 0) {
                args.push_back("-s");
                m_strPrefix.clear();
            } else {
                m_strPrefix = dir + "/";
            }
            args.push_back(dir);
            hmitest::SChildOptions o;
            o.captureStdout = false;
            o.stderrFile = "/dev/null";
            m_pServer.reset(new hmitest::CTestChildProcess(args, o));
            m_bUp = m_pServer->started() && probe();
        }
    }
    bool up() const { return m_bUp; }
    unsigned int port() const { return m_nPort; }
    // The name a client sends for a file of the folder.
    std::string remote(const std::string& name) const { return m_strPrefix + name; }

private:
    // The server answers a read request for a missing file with an ERROR.
    bool probe()
    {
        COSSocket s;
        if (!s.create("127.0.0.1", 0, COSSocket::eTypeDatagram, true)) {
            return false;
        }
        const unsigned char rrq[] = {0, 1, 'n', 'o', 'n', 'e', 0, 'o', 'c', 't', 'e', 't', 0};
        return hmitest::waitUntil(
            [&] {
                if (s.sendTo(rrq, sizeof rrq, "127.0.0.1", m_nPort) < 0 || s.select(true, 200) != 1) {
                    return false;
                }
                unsigned char buf[600];
                THmiString<char> host;
                unsigned int port = 0;
                return s.receiveFrom(buf, sizeof buf, host, port) >= 4 && buf[1] == 5;
            },
            20000);
    }

    std::unique_ptr<hmitest::CTestChildProcess> m_pServer;
    unsigned int m_nPort = 0;
    bool m_bUp = false;
    std::string m_strPrefix;
};

inline bool haveTftpd()
{
    return access("/usr/sbin/in.tftpd", X_OK) == 0;
}

} // namespace evltest

#endif
