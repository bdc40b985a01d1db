#ifndef CQTX_CONTROL_H
#define CQTX_CONTROL_H
// CQtxControl: the agent's control socket, PATH.ctl beside its socket PATH.
// `qtxagent --send COMMAND` (CQtxSend) connects, writes one command line of
// the agent's command language and reads the answer: the lines the command
// printed, then "ok" or "error TEXT"; then the agent closes the connection.
//
// Only the agent's own user and root may steer it: the socket is created
// with mode 0600, and a peer of another user (SO_PEERCRED) is refused. The
// path is taken only when it is free or holds a stale socket of this user; a
// live one (another agent) or any other object there (a file, a link, a
// socket of another user) is left alone and the agent runs without control.
// A peer cannot stall the agent: lines are at most 4096 bytes, a peer has
// 5 s to send its line, answers are written without waiting, at most 8
// peers at once.
#include <poll.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CQtxControl {
public:
    // Runs one command line: the answer's lines, and false when the command
    // was refused (rWhy).
    typedef std::function<bool(const std::string& line, std::vector<std::string>& rLines, std::string& rWhy)>
        FCommand;

    explicit CQtxControl(const std::string& socketPath);
    ~CQtxControl();
    CQtxControl(const CQtxControl&) = delete;
    CQtxControl& operator=(const CQtxControl&) = delete;

    static std::string pathFor(const std::string& socketPath) { return socketPath + ".ctl"; }
    // Whether something listens on the Unix socket at 'path': a connection
    // is taken, or waits in a full backlog. A socket file nobody listens on
    // refuses it: it is stale.
    static bool answers(const std::string& path);
    // The address of the Unix socket at 'path' (cut to what fits).
    static sockaddr_un addressOf(const std::string& path);

    // Creates the socket; false (said on standard error) when the path is
    // not free for it.
    bool open();
    void addPollFds(std::vector<pollfd>& fds) const;
    // A descriptor of addPollFds is ready: accepts, reads, answers.
    void handleReady(int fd, short revents, const FCommand& run);
    // Closes connections past their time; the milliseconds until the next
    // one is due, -1 for none.
    int expire();

private:
    struct SPeer {
        std::string in;
        std::string out;
        std::chrono::steady_clock::time_point deadline;
        bool bAnswered = false;
    };
    void accept();
    void answer(int fd, SPeer& peer, bool bOk, const std::vector<std::string>& lines, const std::string& why);
    void close(int fd);

    std::string m_path;
    int m_listenFd = -1;
    dev_t m_device = 0;  // the socket file this agent made
    ino_t m_inode = 0;
    std::map<int, SPeer> m_peers;
};

#endif
