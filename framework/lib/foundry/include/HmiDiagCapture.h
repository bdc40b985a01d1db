/*
 * Records assertion reports, console prints, fatal signals and system-log lines in memory while an
 * instance lives, so tests can inspect them afterwards. The constructor points the four
 * process-wide hooks at static callbacks with this object as context; each callback casts the
 * context back, takes the single mutex and appends. Accessors copy under the same mutex, so a test
 * may read while other threads still report. A second instance replaces the first's hooks, and
 * destroying either removes them all.
 */
#ifndef HMI_DIAG_CAPTURE_H
#define HMI_DIAG_CAPTURE_H
// Captures assertion reports, console prints and system-log lines for tests.
//
//   CHmiDiagCapture cap;            // hooks installed
//   ... code under test ...
//   EXPECT_TRUE(cap.hasAssert("m_bOpen"));
//   EXPECT_EQ(cap.asserts()[0].message, "...");
//
// The destructor removes the hooks. Fatal reports do not abort while a capture
// is active; they are recorded with fatal set. Thread-safe.
#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <mutex>
#include <string>
#include <vector>

class CHmiDiagCapture {
public:
    struct SSlogLine {
        int code;
        int severity;
        std::string text;
    };

    // The fatal hook is what lets fatal reports and doFatalError return here instead of aborting.
    CHmiDiagCapture()
    {
        HmiSetAssertHook(&CHmiDiagCapture::onAssert, this);
        HmiSetPrintHook(&CHmiDiagCapture::onPrint, this);
        HmiSetFatalHook(&CHmiDiagCapture::onFatal, this);
        hmi_slog_set_hook(&CHmiDiagCapture::onSlog, this);
    }
    // Every hook is set to null, not back to whatever was installed before this capture.
    ~CHmiDiagCapture()
    {
        HmiSetAssertHook(nullptr, nullptr);
        HmiSetPrintHook(nullptr, nullptr);
        HmiSetFatalHook(nullptr, nullptr);
        hmi_slog_set_hook(nullptr, nullptr);
    }
    // The hooks hold this object's address, so a copy could not own them.
    CHmiDiagCapture(const CHmiDiagCapture&) = delete;
    CHmiDiagCapture& operator=(const CHmiDiagCapture&) = delete;

    // A copy, so the caller can iterate while callbacks keep appending.
    std::vector<SHmiAssertReport> asserts() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_asserts;
    }
    std::vector<std::string> prints() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_prints;
    }
    std::vector<SSlogLine> slogs() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_slogs;
    }
    int fatalCount() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_nFatal;
    }
    // Number of reports whose expression equals 'expression' (and, when given,
    // whose message equals 'message').
    size_t countAssert(const std::string& expression, const char* message = nullptr) const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // Matching is exact: with reports "m_bOpen", "m_bOpen" and "p", countAssert("m_bOpen")
        // gives 2 and countAssert("m_b") gives 0.
        size_t n = 0;
        for (const auto& r : m_asserts) {
            if (r.expression == expression && (message == nullptr || r.message == message)) {
                ++n;
            }
        }
        return n;
    }
    bool hasAssert(const std::string& expression, const char* message = nullptr) const
    {
        // Takes no lock itself; countAssert does, and std::mutex is not recursive.
        return countAssert(expression, message) > 0;
    }
    // Whether some printed line contains 'text'.
    bool printed(const std::string& text) const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        for (const auto& p : m_prints) {
            // Substring match, unlike countAssert.
            if (p.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Empties the records but leaves the hooks installed.
    void clear()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_asserts.clear();
        m_prints.clear();
        m_slogs.clear();
        m_nFatal = 0;
    }

private:
    static void onAssert(const SHmiAssertReport& r, void* ctx)
    {
        auto* self = static_cast<CHmiDiagCapture*>(ctx);
        std::lock_guard<std::mutex> l(self->m_mutex);
        self->m_asserts.push_back(r);
    }
    static void onPrint(const char* line, void* ctx)
    {
        auto* self = static_cast<CHmiDiagCapture*>(ctx);
        std::lock_guard<std::mutex> l(self->m_mutex);
        self->m_prints.emplace_back(line);
    }
    static void onFatal(void* ctx)
    {
        auto* self = static_cast<CHmiDiagCapture*>(ctx);
        std::lock_guard<std::mutex> l(self->m_mutex);
        // Only counts; the report itself arrives through onAssert with fatal set.
        ++self->m_nFatal;
    }
    static void onSlog(int code, int severity, const char* text, void* ctx)
    {
        auto* self = static_cast<CHmiDiagCapture*>(ctx);
        std::lock_guard<std::mutex> l(self->m_mutex);
        // The text is copied into a std::string, so the reporter's buffer may be reused once this
        // returns.
        self->m_slogs.push_back(SSlogLine{code, severity, text});
    }

    mutable std::mutex m_mutex;
    std::vector<SHmiAssertReport> m_asserts;
    std::vector<std::string> m_prints;
    std::vector<SSlogLine> m_slogs;
    int m_nFatal = 0;
};

#endif
