#ifndef CHOST_CONSOLE_H
#define CHOST_CONSOLE_H
// CHostConsole: every line the host process writes, its own and those of the
// libraries (console prints, assertion reports, system-log lines, through the
// base library's hooks), with
//   - "[DEBUG] " prints of the plugin core only with --verbose;
//   - on a stream that is the journal (JOURNAL_STREAM names its device and
//     inode, hmi_fd_is_journal), each line prefixed with its syslog
//     priority, "<3>" errors, "<4>" warnings, "<6>" information, so that
//     journalctl -p selects them;
//   - holding: while held, reports and system-log lines are kept back; the
//     host then explains them in one line of its own or lets them out.
// One object per process, alive while the host runs.
#include "HmiAssert.h"

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

class CHostConsole {
public:
    enum EPriority { eError = 3, eWarning = 4, eInfo = 6 };

    CHostConsole();
    ~CHostConsole();
    CHostConsole(const CHostConsole&) = delete;
    CHostConsole& operator=(const CHostConsole&) = delete;

    // "[DEBUG] " prints of the plugin core are shown only when verbose.
    void setVerbose(bool bVerbose) { m_bVerbose = bVerbose; }
    // The process's console, null when none is set up.
    static CHostConsole* get() { return s_pConsole; }

    // One line on standard output (information) or standard error (errors
    // and warnings).
    void line(EPriority ePriority, const std::string& text);

    // Keeps reports and system-log lines back until release().
    void hold();
    // The lines kept back so far.
    std::vector<std::string> heldLines();
    // Ends holding; the kept lines are written unless bDrop.
    void release(bool bDrop);

private:
    static void onPrint(const char* text, void* ctx);
    static void onAssert(const SHmiAssertReport& report, void* ctx);
    static void onSlog(int code, int severity, const char* text, void* ctx);
    void held(EPriority ePriority, const std::string& text);

    static CHostConsole* s_pConsole;
    bool m_bVerbose = false;
    const bool m_bJournalOut;  // standard output is the journal
    const bool m_bJournalErr;  // standard error is the journal
    std::mutex m_mutex;
    bool m_bHolding = false;
    std::vector<std::pair<EPriority, std::string>> m_held;
};

// Host lines through the console (or plain when there is none).
void hostLine(CHostConsole::EPriority ePriority, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
