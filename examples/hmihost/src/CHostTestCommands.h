#ifndef CHOST_TEST_COMMANDS_H
#define CHOST_TEST_COMMANDS_H
// CHostTestCommands: the host's own test commands, run on one of its units.
//
// On attach it registers its commands with the test command service
// ("CHmiTestCmdService") and listens for CHmiTestCmdEvent, whoever sends it:
// a component of the process through invokeTestCmd, or another process over
// an event stream (hmievent send HOST:PORT CHmiTestCmdEvent str:coding). Each
// command is answered with a line in the trace ("test command 'coding':
// ...") and, when the host listens for event streams, with a
// CHmiTestCmdEvent of type ANSWER_TYPE whose text is "<command>: <result>",
// put into "IHmiDataSink". Answers are never answered.
//
// Commands: help (the registered commands), coding (checksums and whether
// the coding changed since the last start), languages (of the coding), units.
// Without the coding feature that enables test commands nothing is
// registered and nothing is answered.
#include "CDelegateTarget.h"
#include "IHmiHostUnits.h"

#include <string>
#include <vector>

class CHmiEvent;
class CHmiTestCmdService;

class CHostTestCommands : public IHmiUnitClient, public CDelegateTarget {
public:
    // The event type of answers (commands come with any other type).
    enum { ANSWER_TYPE = 1 };

    // What the host learnt at start, for the answers.
    struct SFacts {
        unsigned int nVACheckSum = 0;
        unsigned int nIVACheckSum = 0;
        bool bCodingChanged = false;
        std::vector<int> languages; // master first
        unsigned int nUnits = 0;
    };

    CHostTestCommands(CHmiTestCmdService& rService, const SFacts& facts);
    ~CHostTestCommands();

    // IHmiUnitClient, on the unit's thread.
    void onAttach(IHmiProcUnit& unit) override;
    void onDetach(IHmiProcUnit& unit) override;

    // The result text of a command.
    std::string run(const std::string& command) const;

private:
    void onTestCmd(const CHmiEvent* pEvent);

    CHmiTestCmdService& m_rService;
    SFacts m_facts;
    IHmiProcUnit* m_pUnit = nullptr; // on the unit's thread only
    bool m_bRegistered = false;
};

#endif
