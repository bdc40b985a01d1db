// Assertion reports, console prints, back traces and fatal errors.
#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Built on first use, so the hook setters work even when called during static initialization
// elsewhere.
std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}
// Each hook and its context pointer are set and read together under hookMutex, so a caller never
// pairs one hook with another's context.
HmiAssertHook g_assertHook = nullptr;
void* g_assertCtx = nullptr;
HmiPrintHook g_printHook = nullptr;
void* g_printCtx = nullptr;
HmiFatalHook g_fatalHook = nullptr;
void* g_fatalCtx = nullptr;

std::string vformat(const char* format, va_list ap)
{
    if (format == nullptr) {
        return std::string();
    }
    char small[512];
    va_list copy;
    // A copy is used because a va_list can be consumed only once, and ap may be needed for a
    // second pass.
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return std::string();
    }
    if (static_cast<size_t>(n) < sizeof small) {
        return std::string(small, static_cast<size_t>(n));
    }
    // Longer text is formatted again at its exact size: n = 700 gives a 701-byte buffer, which is
    // then trimmed to 700 characters.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), format, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}
}

void HmiSetAssertHook(HmiAssertHook hook, void* ctx)
{
    std::lock_guard<std::mutex> l(hookMutex());
    g_assertHook = hook;
    g_assertCtx = ctx;
}

void HmiSetPrintHook(HmiPrintHook hook, void* ctx)
{
    std::lock_guard<std::mutex> l(hookMutex());
    g_printHook = hook;
    g_printCtx = ctx;
}

void HmiSetFatalHook(HmiFatalHook hook, void* ctx)
{
    std::lock_guard<std::mutex> l(hookMutex());
    g_fatalHook = hook;
    g_fatalCtx = ctx;
}

void HmiAssertCommentV(const char* expression, const char* file, int line, const char* function,
                       bool fatal, const char* format, va_list ap)
{
    SHmiAssertReport r;
    r.expression = expression != nullptr ? expression : "";
    r.file = file != nullptr ? file : "";
    r.line = line;
    r.function = function != nullptr ? function : "";
    r.fatal = fatal;
    r.message = vformat(format, ap);

    HmiAssertHook hook;
    void* ctx;
    {
        // Hooks are copied under the lock and called outside it, so a hook may print or replace
        // hooks without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> l(hookMutex());
        hook = g_assertHook;
        ctx = g_assertCtx;
    }
    // An installed hook replaces the stderr report; nothing here aborts, even for a fatal report.
    if (hook != nullptr) {
        hook(r, ctx);
        return;
    }
    fprintf(stderr, "%s\n", HmiFormatAssertReport(r).c_str());
    fflush(stderr);
}

std::string HmiFormatAssertReport(const SHmiAssertReport& r)
{
    // Produces text such as "ASSERTION FAILED: x > 0 [a.cpp:12 f] value was -1".
    std::string text = std::string(r.fatal ? "FATAL ASSERTION FAILED: " : "ASSERTION FAILED: ") + r.expression +
                       " [" + r.file + ":" + std::to_string(r.line) + " " + r.function + "]";
    if (!r.message.empty()) {
        text += " " + r.message;
    }
    return text;
}

void HmiAssertComment(const char* expression, const char* file, int line, const char* function, bool fatal,
                      const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    HmiAssertCommentV(expression, file, line, function, fatal, format, ap);
    va_end(ap);
}

void HmiFatalAbort()
{
    HmiFatalHook hook;
    void* ctx;
    {
        std::lock_guard<std::mutex> l(hookMutex());
        hook = g_fatalHook;
        ctx = g_fatalCtx;
    }
    // If a fatal hook returns, so does this function; abort runs only when no hook is installed.
    if (hook != nullptr) {
        hook(ctx);
        return;
    }
    abort();
}

void printStr(const char* text)
{
    if (text == nullptr) {
        text = "(null)";
    }
    HmiPrintHook hook;
    void* ctx;
    {
        std::lock_guard<std::mutex> l(hookMutex());
        hook = g_printHook;
        ctx = g_printCtx;
    }
    size_t len = strlen(text);
    // A hook receives the text without one trailing newline; the stdout path adds a newline only
    // when it is missing, so every call ends with a line break.
    bool hasNewline = len > 0 && text[len - 1] == '\n';
    if (hook != nullptr) {
        if (hasNewline) {
            std::string line(text, len - 1);
            hook(line.c_str(), ctx);
        } else {
            hook(text, ctx);
        }
        return;
    }
    fputs(text, stdout);
    if (!hasNewline) {
        fputc('\n', stdout);
    }
    fflush(stdout);
}

void printStrF(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    printStr(text.c_str());
}

void dumpBacktrace(const char* text)
{
    printStr(text != nullptr ? text : "");
    const std::vector<std::string> frames = hmi_backtrace(1); // not dumpBacktrace itself
    // Frames are numbered from 0 and printed one per line after the heading text.
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string line = "  #" + std::to_string(i) + " " + frames[i];
        printStr(line.c_str());
    }
}

void doFatalError(int line, const char* file, const char* text)
{
    // The error is first reported through the assertion path as fatal, so an assertion hook sees
    // it.
    HmiAssertComment("doFatalError", file != nullptr ? file : "", line, "doFatalError", true, "%s",
                     text != nullptr ? text : "");
    HmiFatalHook hook;
    {
        std::lock_guard<std::mutex> l(hookMutex());
        hook = g_fatalHook;
    }
    // The back trace is printed only when no fatal hook is installed.
    if (hook == nullptr) {
        dumpBacktrace("FATAL ERROR");
    }
    // If a fatal hook returns, doFatalError returns to its caller.
    HmiFatalAbort();
}
