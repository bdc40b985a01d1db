#ifndef CHMI_TEST_CMD_SERVICE_H
#define CHMI_TEST_CMD_SERVICE_H
// CHmiTestCmdService: announces and injects test commands (16-bit texts such
// as a command word typed on a test console).
//
// Components register the command texts they understand; invoking a command
// turns its text into a CHmiTestCmdEvent that the calling thread's processing
// unit sends through the main dispatcher to every unit listening for the
// event group. A command need not be registered to be invoked: the list only
// tells which commands exist.
//
// The service works only in cars whose coding enables it (internal feature
// 20824 of the variant server); otherwise every operation returns false and
// does nothing. The variant server and the calling thread's unit are reached
// through the instance caches ("IHmiVariantServer", "IHmiProcUnit").
//
// A host offers the service as a plugin (interface "CHmiTestCmdService"):
//
//   modhost::registerStaticPlugin<CHmiTestCmdService, CHmiTestCmdService>(service);
//   ...
//   CHmiTestCmdService* p = modhost::get<CHmiTestCmdService>();
//   if (p != nullptr) p->registerTestCmd(toUnicodeString("coding"));
//
// Thread-safe: every operation holds the service's mutex after the coding
// check, so invocations from different threads are sent one after another.
#include "COSMutex.h"
#include "IPlugin.h"
#include "THmiList.h"
#include "THmiString.h"

class CHmiTestCmdService : public PluginFramework::IPlugin {
public:
    // The internal feature that enables test commands.
    enum { TESTCMD_VARIANT = 20824 };

    CHmiTestCmdService();
    ~CHmiTestCmdService() override;
    CHmiTestCmdService(const CHmiTestCmdService&) = delete;
    CHmiTestCmdService& operator=(const CHmiTestCmdService&) = delete;

    // Adds the command, keeping the list in ascending order of its code
    // units. False (reported) when it is registered already.
    bool registerTestCmd(THmiString<unsigned short> command);
    // Removes the command. False (reported) when it is not registered.
    bool unregisterTestCmd(THmiString<unsigned short> command);
    // Sends a CHmiTestCmdEvent with the command text (dispatch info: the
    // group's wildcard) from the calling thread's unit; the result of the
    // unit's sendEvent. False without a unit on this thread.
    bool invokeTestCmd(THmiString<unsigned short> command);

    // A copy of the registered commands, in order (for test consoles that
    // list what exists). Answers whatever the coding says.
    THmiList<THmiString<unsigned short>> getTestCmds() const;

private:
    // Whether the coding enables test commands.
    static bool isEnabled();

    THmiList<THmiString<unsigned short>> m_commands;
    mutable COSMutex m_mutex;
};

#endif
