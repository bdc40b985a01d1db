/*
 * Routes every line the host process writes to standard output or standard error. The constructor
 * registers the object as the process's console and hooks the base library's prints, assertion
 * reports and system-log lines; the system-log hook is skipped when HMI_SLOG is "syslog". Prints
 * are written at once, while reports and system-log lines go through held(), which keeps them in
 * m_held from hold() until release() writes or drops them. line() is the shared writer, and it and
 * every hook take m_mutex so lines from several threads do not interleave.
 */
#include "CHostConsole.h"

#include "HmiPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

CHostConsole* CHostConsole::s_pConsole = nullptr;

namespace {
const char kDebugPrefix[] = "[DEBUG] ";
const char kErrorPrefix[] = "[ERROR] ";
} // namespace

CHostConsole::CHostConsole()
    : m_bJournalOut(hmi_fd_is_journal(STDOUT_FILENO)), m_bJournalErr(hmi_fd_is_journal(STDERR_FILENO))
{
    s_pConsole = this;
    // The hooks get this object as their context, which is how the static callbacks reach the
    // member state.
    HmiSetPrintHook(&CHostConsole::onPrint, this);
    HmiSetAssertHook(&CHostConsole::onAssert, this);
    // System-log lines that go to the system's log stay there.
    const char* slog = getenv("HMI_SLOG");
    if (slog == nullptr || strcmp(slog, "syslog") != 0) {
        hmi_slog_set_hook(&CHostConsole::onSlog, this);
    }
}

CHostConsole::~CHostConsole()
{
    // The hooks are cleared before s_pConsole so that no library callback arrives with a context
    // that is being destroyed; s_pConsole is cleared only when it still points at this object.
    HmiSetPrintHook(nullptr, nullptr);
    HmiSetAssertHook(nullptr, nullptr);
    hmi_slog_set_hook(nullptr, nullptr);
    if (s_pConsole == this) {
        s_pConsole = nullptr;
    }
}

void CHostConsole::line(EPriority ePriority, const std::string& text)
{
    // Information goes to standard output, and warnings and errors go to standard error; on a
    // journal stream a warning is written as "<4>text".
    FILE* out = ePriority == eInfo ? stdout : stderr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ePriority == eInfo ? m_bJournalOut : m_bJournalErr) {
        fprintf(out, "<%d>%s\n", static_cast<int>(ePriority), text.c_str());
    } else {
        fprintf(out, "%s\n", text.c_str());
    }
    fflush(out);
}

void CHostConsole::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHolding = true;
}

std::vector<std::string> CHostConsole::heldLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const auto& k : m_held) {
        texts.push_back(k.second);
    }
    return texts;
}

void CHostConsole::release(bool bDrop)
{
    // The kept lines are swapped out under the lock and written after it is released, because
    // line() takes the same non-recursive mutex.
    std::vector<std::pair<EPriority, std::string>> kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHolding = false;
        kept.swap(m_held);
    }
    for (const auto& k : kept) {
        if (!bDrop) {
            line(k.first, k.second);
        }
    }
}

void CHostConsole::held(EPriority ePriority, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bHolding) {
            m_held.emplace_back(ePriority, text);
            return;
        }
    }
    // Not holding: the line is written outside the lock for the same reason as in release().
    line(ePriority, text);
}

void CHostConsole::onPrint(const char* text, void* ctx)
{
    CHostConsole* self = static_cast<CHostConsole*>(ctx);
    std::string t = text != nullptr ? text : "";
    if (!t.empty() && t.back() == '\n') {
        t.pop_back();
    }
    // Only a print that starts exactly with "[DEBUG] " is dropped, and only when not verbose;
    // prints are never held back.
    if (t.compare(0, strlen(kDebugPrefix), kDebugPrefix) == 0 && !self->m_bVerbose) {
        return;
    }
    const bool bError = t.compare(0, strlen(kErrorPrefix), kErrorPrefix) == 0;
    // Prints go to standard output, as without the console.
    std::lock_guard<std::mutex> lock(self->m_mutex);
    if (self->m_bJournalOut) {
        // A print starting with "[ERROR] " gets "<3>" on the journal, and any other print gets
        // "<6>", even though both go to standard output.
        fprintf(stdout, "<%d>%s\n", bError ? eError : eInfo, t.c_str());
    } else {
        fprintf(stdout, "%s\n", t.c_str());
    }
    fflush(stdout);
}

void CHostConsole::onAssert(const SHmiAssertReport& report, void* ctx)
{
    static_cast<CHostConsole*>(ctx)->held(eError, HmiFormatAssertReport(report));
}

void CHostConsole::onSlog(int code, int severity, const char* text, void* ctx)
{
    char head[32];
    // For example, code 0x1234 gives the head "slog[00001234/" followed by the severity and "]: ";
    // the head is cut at 31 characters.
    snprintf(head, sizeof head, "slog[%08x/%d]: ", static_cast<unsigned>(code), severity);
    const EPriority ePriority = severity <= HMI_SLOG_ERROR ? eError : severity == HMI_SLOG_WARNING ? eWarning : eInfo;
    static_cast<CHostConsole*>(ctx)->held(ePriority, std::string(head) + (text != nullptr ? text : ""));
}

void hostLine(CHostConsole::EPriority ePriority, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text longer than 1023 characters is cut short by vsnprintf.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (CHostConsole::get() != nullptr) {
        CHostConsole::get()->line(ePriority, text);
    } else {
        // Without a console the line is plain: no journal priority prefix and no holding.
        FILE* out = ePriority == CHostConsole::eInfo ? stdout : stderr;
        fprintf(out, "%s\n", text);
        fflush(out);
    }
}
