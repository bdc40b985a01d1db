#ifndef HMI_ASSERT_H
#define HMI_ASSERT_H
// Assertion reports, console prints, back traces and fatal errors.
//
// A report is one line on standard error:
//   ASSERTION FAILED: <expression> [<file>:<line> <function>] <message>
// (the message part is left out when there is none; fatal reports say
// "FATAL ASSERTION FAILED"). <file> is the reporting source's path from the
// project root without extension, e.g. framework/lib/evloop/CHmiDispatcher.
//
// Tests capture reports and prints through hooks (see CHmiDiagCapture in
// HmiDiagCapture.h): while a hook is set, it receives each report or line
// instead of the console.
#include <cstdarg>
#include <string>

#ifndef HMI_SOURCE_PATH
#define HMI_SOURCE_PATH __FILE__
#endif

// Reports a failed check and returns; callers abort after a fatal one.
void HmiAssertComment(const char* expression, const char* file, int line, const char* function,
                      bool fatal, const char* format, ...) __attribute__((format(printf, 6, 7)));
void HmiAssertCommentV(const char* expression, const char* file, int line, const char* function,
                       bool fatal, const char* format, va_list ap);

// Non-fatal check: reports '#expr' when expr is false; evaluates to expr.
#define HMI_ASSERT(expr) \
    ((expr) ? true : (HmiAssertComment(#expr, HMI_SOURCE_PATH, __LINE__, __func__, false, nullptr), false))
// Non-fatal check with a printf-style message.
#define HMI_ASSERT_COMMENT(expr, ...) \
    ((expr) ? true : (HmiAssertComment(#expr, HMI_SOURCE_PATH, __LINE__, __func__, false, __VA_ARGS__), false))
// Report with a given expression text (for reports whose text is not the code).
#define HMI_ASSERT_TEXT(text, ...) \
    HmiAssertComment(text, HMI_SOURCE_PATH, __LINE__, __func__, false, __VA_ARGS__)
// The check and the report with a given text under a given source name and
// function: for a module whose reports keep the names they have always had,
// whatever file now holds its code.
#define HMI_ASSERT_AT(source, function, expr) \
    ((expr) ? true : (HmiAssertComment(#expr, source, __LINE__, function, false, nullptr), false))
#define HMI_ASSERT_TEXT_AT(source, function, text, ...) \
    HmiAssertComment(text, source, __LINE__, function, false, __VA_ARGS__)
// Fatal check: reports and aborts (unless a fatal hook says to go on).
#define HMI_ASSERT_FATAL(expr, ...)                                                              \
    do {                                                                                         \
        if (!(expr)) {                                                                           \
            HmiAssertComment(#expr, HMI_SOURCE_PATH, __LINE__, __func__, true, __VA_ARGS__);    \
            HmiFatalAbort();                                                                     \
        }                                                                                        \
    } while (0)

// Aborts the process after a fatal report, unless a fatal hook is installed
// (tests), in which case it returns and the caller goes on along its failure path.
void HmiFatalAbort();

// Prints one line on standard output (a newline is added when missing).
void printStr(const char* text);
void printStrF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the text and the calling thread's back trace (demangled), one line per
// frame, through printStr.
void dumpBacktrace(const char* text);

// Fatal error of a component: reports "<file>:<line>: <text>" as a fatal
// report, dumps the back trace and aborts, unless a fatal hook is installed;
// then it returns.
void doFatalError(int line, const char* file, const char* text);

// ---------------------------------------------------------------- hooks
struct SHmiAssertReport {
    std::string expression;
    std::string file;
    int line;
    std::string function;
    bool fatal;
    std::string message;
};
// The report's line as it goes to standard error without a hook:
// "ASSERTION FAILED: <expression> [<file>:<line> <function>] <message>".
std::string HmiFormatAssertReport(const SHmiAssertReport& report);
typedef void (*HmiAssertHook)(const SHmiAssertReport& report, void* ctx);
typedef void (*HmiPrintHook)(const char* line, void* ctx);
// Install (or, with null, remove) the hooks. Process-wide.
void HmiSetAssertHook(HmiAssertHook hook, void* ctx);
void HmiSetPrintHook(HmiPrintHook hook, void* ctx);
// While a fatal hook is set, fatal reports and doFatalError return instead of aborting.
typedef void (*HmiFatalHook)(void* ctx);
void HmiSetFatalHook(HmiFatalHook hook, void* ctx);

#endif
