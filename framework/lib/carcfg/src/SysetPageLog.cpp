// System-log lines of the settings-page layer.
#include "SysetPageLog.h"
#include "SysetPageTypes.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The caller's text is cut to 511 bytes before being wrapped in the prefix. Severities other than
// error and warning are labelled DEBUG. errno is restored so a caller can log first and report
// errno afterwards.
void SysetPage_log(int severity, const char* function, const char* format, ...)
{
    int savedErrno = errno;
    const char* level = severity == SYSETPAGE_LOG_ERROR ? "ERROR"
                        : severity == SYSETPAGE_LOG_WARNING ? "WARNING" : "DEBUG";
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    slogf(SYSETPAGE_SLOG_CODE, severity, "[SysetPage V=%s,PID=%i,TID=%i,F=%s()] %s: %s", SYSETPAGE_VERSION_TEXT,
          hmi_process_id(), static_cast<int>(hmi_thread_id()), function, level, text);
    errno = savedErrno;
}

// The error number comes as an argument, so a value saved before other calls can be logged.
void SysetPage_logCallFailed(const char* function, const char* call, int error)
{
    SysetPage_log(SYSETPAGE_LOG_ERROR, function, "%s(): failed with <%d|%s>", call, error, strerror(error));
}
