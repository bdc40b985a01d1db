#ifndef CQTX_SEND_H
#define CQTX_SEND_H
// CQtxSend: `qtxagent --send COMMAND`, the client of a running agent's
// control socket (CQtxControl). Sends the command line, prints the lines the
// agent answers and exits 0 on "ok"; 1 with a message when no agent runs,
// the socket there is not one of this user's agent (owner, peer
// credentials), the command is refused, or no answer comes within 5 s.
#include <string>

class CQtxSend {
public:
    static int run(const std::string& socketPath, const std::string& command);
};

#endif
