#ifndef CQTX_DLT_APP_H
#define CQTX_DLT_APP_H
// CQtxDltApp: the DLT forwarding process of one trace client (qtxagent
// --dlt-app APID DESCRIPTION, started by the agent). The DLT user library
// holds one application per process, so every client gets a process of its
// own: it registers the application with the dlt-daemon, its contexts as the
// agent announces them, and logs what the agent sends (CQtxDltRecord on
// standard input) until its input ends.
//
// Log levels DLT tooling sets for a context (the daemon's injection) are
// written to standard output as "level CTID N" lines, from the DLT library's
// thread; the agent turns them into scope levels of the client.
#include <string>

class CQtxDltApp {
public:
    // Runs the process: 0 after the input ended, 1 when the application
    // cannot be registered.
    static int run(const std::string& appId, const std::string& description);
};

#endif
