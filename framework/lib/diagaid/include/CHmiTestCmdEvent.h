#ifndef CHMI_TEST_CMD_EVENT_H
#define CHMI_TEST_CMD_EVENT_H
// CHmiTestCmdEvent: a test command on its way to the components that act on
// test commands (every listener of the group). Made by
// CHmiTestCmdService::invokeTestCmd, or read from another process's event
// stream (the class can be created by its name).
//
// Streamed form: the base fields of CHmiEvent, then the command text as a
// 16-bit string (2-byte big-endian length in characters, then the UTF-16
// code units, big-endian).
#include "CHmiEvent.h"
#include "THmiString.h"

class CHmiTestCmdEvent : public CHmiEvent {
    HMI_DECLARE_EVENT(CHmiTestCmdEvent)
public:
    CHmiTestCmdEvent() {}
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    // Both leave the command text as it is.
    virtual void initEvent();
    virtual void freeEvent();

    const THmiString<unsigned short>& getCommand() const { return m_Command; }
    void setCommand(const THmiString<unsigned short>& command) { m_Command = command; }

private:
    THmiString<unsigned short> m_Command;
};

#endif
