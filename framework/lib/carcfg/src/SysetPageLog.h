#ifndef SYSET_PAGE_LOG_H
#define SYSET_PAGE_LOG_H
// System-log lines of the settings-page layer:
//   [SysetPage V=<version>,PID=<pid>,TID=<tid>,F=<function>()] <LEVEL>: <text>
// with code 0x100002; errno is kept across the call.
#include "HmiPlatform.h"

enum {
    SYSETPAGE_SLOG_CODE = 0x100002,
    SYSETPAGE_LOG_ERROR = HMI_SLOG_ERROR,
    SYSETPAGE_LOG_WARNING = HMI_SLOG_WARNING,
    SYSETPAGE_LOG_DEBUG = HMI_SLOG_DEBUG1
};

void SysetPage_log(int severity, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define SYSETPAGE_ERROR(...) SysetPage_log(SYSETPAGE_LOG_ERROR, __func__, __VA_ARGS__)
#define SYSETPAGE_WARNING(...) SysetPage_log(SYSETPAGE_LOG_WARNING, __func__, __VA_ARGS__)
#define SYSETPAGE_DEBUG(...) SysetPage_log(SYSETPAGE_LOG_DEBUG, __func__, __VA_ARGS__)

// Logs the failure of a platform call with its error number and text:
// "<call>(): failed with <%d|%s>".
void SysetPage_logCallFailed(const char* function, const char* call, int error);

#endif
