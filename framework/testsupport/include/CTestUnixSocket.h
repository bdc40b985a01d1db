#ifndef C_TEST_UNIX_SOCKET_H
#define C_TEST_UNIX_SOCKET_H
// The client side of a local (Unix) stream socket for tests, with bounded waits.
#include <cstddef>
#include <string>

namespace hmitest {

class CTestUnixSocket {
public:
    CTestUnixSocket() = default;
    ~CTestUnixSocket() { close(); }
    CTestUnixSocket(const CTestUnixSocket&) = delete;
    CTestUnixSocket& operator=(const CTestUnixSocket&) = delete;

    // Connects to the socket at 'path', trying again until a server accepts
    // or timeoutMs pass (the server may still be starting); false then.
    bool connect(const std::string& path, int timeoutMs);
    void close();
    int fd() const { return m_nFd; }

    // Sends all bytes (no SIGPIPE); false when not all of them went.
    bool send(const void* p, size_t n);

    // True once a server accepts connections at 'path' (a probe connection
    // is made and closed), false when timeoutMs pass first.
    static bool waitAccepting(const std::string& path, int timeoutMs);

private:
    int m_nFd = -1;
};

} // namespace hmitest

#endif
