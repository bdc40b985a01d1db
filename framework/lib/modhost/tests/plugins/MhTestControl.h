#ifndef MHTEST_CONTROL_H
#define MHTEST_CONTROL_H
// Shared between the modhost tests and their plugin libraries: the service
// interface the test plugins implement, and a control block through which a
// test steers them (failing or held starts) and sees what they did.
#include <string>
#include <vector>

class ITestService {
public:
    virtual ~ITestService() {}
    virtual const char* name() const = 0;
    virtual bool isRunning() const = 0;
};

namespace mhtest {

// Appends "<what>:<plugin>" to the event log and wakes waiters.
void logEvent(const std::string& event);
std::vector<std::string> events();
void clearEvents();
// Waits (at most timeoutMs) until the event has been logged.
bool waitForEvent(const std::string& event, unsigned int timeoutMs);
// Position of the first occurrence in the log, or -1.
int eventIndex(const std::string& event);

// Plugins whose start (stop) returns 4.
void setFailStart(const std::string& plugin, bool fail);
void setFailStop(const std::string& plugin, bool fail);
bool failStart(const std::string& plugin);
bool failStop(const std::string& plugin);

// While the gate is closed, the start of a "held" plugin waits for it.
void closeGate();
void openGate();
void waitGate();

void resetControl();

} // namespace mhtest

#endif
