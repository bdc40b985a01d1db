/*
 * Checks the diagnostic and platform helpers: assertion macros and their reports, print and
 * backtrace hooks, slogf, and the counting debug allocator. It also covers atomics, stack room,
 * symbol demangling and a monotonic timed wait. A CHmiDiagCapture object records reports, prints
 * and slog entries while it lives. The fatal cases rely on it, since without one a fatal report
 * ends the process. Allocator checks compare counter snapshots taken before and after, so they do
 * not depend on what other code allocated earlier.
 */
#include "HmiAssert.h"
#include "HmiDebugAlloc.h"
#include "HmiDiagCapture.h"
#include "HmiPlatform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

TEST(HmiAssert, ReportCarriesExpressionFileLineFunctionAndMessage)
{
    CHmiDiagCapture cap;
    int value = 3;
    // The macro sits on the next line, so the expected line is one past this one.
    int line = __LINE__ + 1;
    bool ok = HMI_ASSERT_COMMENT(value == 4, "value is %d", value);
    EXPECT_FALSE(ok);
    // A passing assertion returns true and adds no report, which leaves exactly one.
    EXPECT_TRUE(HMI_ASSERT(value == 3));
    auto reports = cap.asserts();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].expression, "value == 4");
    EXPECT_EQ(reports[0].message, "value is 3");
    EXPECT_EQ(reports[0].line, line);
    // gtest places a TEST body in a method named TestBody, and that is the function name the
    // report shows.
    EXPECT_EQ(reports[0].function, "TestBody");
    EXPECT_FALSE(reports[0].fatal);
    EXPECT_NE(reports[0].file.find("test_diagnostics"), std::string::npos);
}

TEST(HmiAssert, ConsoleLineFormat)
{
    testing::internal::CaptureStderr();
    HmiAssertComment("a != b", "framework/lib/evloop/CHmiDispatcher", 12, "dispatch", false, "key %x", 0x2a);
    std::string err = testing::internal::GetCapturedStderr();
    // The line holds the expression, then file:line and function in brackets, then the
    // printf-formatted message and a newline; %x turns 0x2a into 2a.
    EXPECT_EQ(err, "ASSERTION FAILED: a != b [framework/lib/evloop/CHmiDispatcher:12 dispatch] key 2a\n");
}

TEST(HmiAssert, FatalReportsAbortWithoutHookAndReturnWithOne)
{
    {
        CHmiDiagCapture cap;
        HMI_ASSERT_FATAL(1 == 2, "boom");
        doFatalError(7, "sysetpagegetsh", "broken lock");
        EXPECT_EQ(cap.fatalCount(), 2);
        auto r = cap.asserts();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_TRUE(r[0].fatal);
        // The second argument of doFatalError appears as the report's file, and the third as its
        // message.
        EXPECT_EQ(r[1].file, "sysetpagegetsh");
        EXPECT_EQ(r[1].message, "broken lock");
    }
    // EXPECT_DEATH runs this in a child process; with no capture active it must abort and print
    // the message.
    EXPECT_DEATH(doFatalError(1, "x", "dies"), "dies");
}

TEST(PrintHooks, PrintStrAndBacktraceAreCaptured)
{
    CHmiDiagCapture cap;
    printStr("line one\n");
    printStrF("%s-%d", "two", 2);
    dumpBacktrace("TRACE HEAD");
    auto lines = cap.prints();
    // Backtrace depth varies, so only the head and the first frame are pinned. Captured lines are
    // stored without their trailing newline.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "line one");
    EXPECT_EQ(lines[1], "two-2");
    EXPECT_EQ(lines[2], "TRACE HEAD");
    EXPECT_EQ(lines[3].rfind("  #0 ", 0), 0u);
}

TEST(Slogf, CapturedWithCodeAndSeverity)
{
    CHmiDiagCapture cap;
    // 9 is the length of "page busy". SETCODE(1, 2) yields 0x10002, with 1 above the low 16 bits
    // and 2 within them.
    EXPECT_EQ(slogf(HMI_SLOG_SETCODE(1, 2), HMI_SLOG_ERROR, "page %s", "busy"), 9);
    auto s = cap.slogs();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].code, 0x10002);
    EXPECT_EQ(s[0].severity, HMI_SLOG_ERROR);
    EXPECT_EQ(s[0].text, "page busy");
}

TEST(DebugAlloc, MallocCompatibleAndCounted)
{
    SHmiDebugAllocStats before = HmiDebugAllocStats();
    void* p = HmiDebugAllocate(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HmiDebugAllocStats().nLive, before.nLive + 1);
    free(p); // no private header: plain free works
    void* q = malloc(32);
    HmiDebugDeallocate(q); // and a foreign block can be freed through it
    // Only the malloc block counts as a deallocation, which is why nDeallocations rises by one.
    // Plain free bypasses the counters, and a null pointer is ignored.
    HmiDebugDeallocate(nullptr);
    SHmiDebugAllocStats after = HmiDebugAllocStats();
    EXPECT_EQ(after.nAllocations, before.nAllocations + 1);
    EXPECT_EQ(after.nDeallocations, before.nDeallocations + 1);
}

TEST(DebugAlloc, AlignedBlocksHaveTheirAlignmentAndAreCountedAndFreedLikeOthers)
{
    struct SCase {
        size_t nSize;
        size_t nAlign;
    };
    // Cases include size 0, sizes below the alignment and an alignment of 4. Each must still yield
    // a non-null, aligned block that can be written across its full size.
    const SCase cases[] = {{1, 32}, {100, 64}, {64, 64}, {0, 128}, {5000, 4096}, {24, 4}};
    for (const SCase& c : cases) {
        SHmiDebugAllocStats before = HmiDebugAllocStats();
        void* p = HmiDebugAllocateAligned(c.nSize, c.nAlign);
        ASSERT_NE(p, nullptr) << c.nSize << "/" << c.nAlign;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.nAlign, 0u) << c.nSize << "/" << c.nAlign;
        memset(p, 0x5A, c.nSize);
        EXPECT_EQ(HmiDebugAllocStats().nLive, before.nLive + 1);
        HmiDebugDeallocate(p);
        EXPECT_EQ(HmiDebugAllocStats().nLive, before.nLive);
    }
    // An alignment that is no power of two gives nothing.
    const long long nAllocations = HmiDebugAllocStats().nAllocations;
    // 48 is no power of two; the call fails before counting, so nAllocations stays put.
    EXPECT_EQ(HmiDebugAllocateAligned(64, 48), nullptr);
    EXPECT_EQ(HmiDebugAllocStats().nAllocations, nAllocations);
}

TEST(Platform, AtomicsReturnPreviousValue)
{
    volatile unsigned int v = 5;
    // 5 + 3 makes 8 and returns 5; 8 - 1 makes 7 and returns 8.
    EXPECT_EQ(hmi_atomic_add_value(&v, 3), 5u);
    EXPECT_EQ(hmi_atomic_sub_value(&v, 1), 8u);
    EXPECT_EQ(v, 7u);
}

void eatStack(size_t depth, size_t before, size_t* afterOut)
{
    // volatile keeps each 4096-byte pad in its frame, and touching pad after the recursive call
    // keeps the frame alive across it.
    volatile char pad[4096];
    pad[0] = 1;
    if (depth == 0) {
        *afterOut = hmi_stackavail();
    } else {
        eatStack(depth - 1, before, afterOut);
    }
    pad[1] = pad[0];
}

TEST(Platform, StackRoomShrinksWithDepth)
{
    size_t main = hmi_stackavail();
    EXPECT_GT(main, 16384u);
    size_t deeper = 0;
    eatStack(4, main, &deeper);
    // Five nested frames each hold a 4096-byte pad, so the room must drop by at least four pads.
    // The + 1 turns the strict comparison into "at most".
    EXPECT_LT(deeper + 4 * 4096, main + 1);

    size_t onThread = 0;
    // A second thread runs on its own stack and must report room there too.
    std::thread th([&] { onThread = hmi_stackavail(); });
    th.join();
    EXPECT_GT(onThread, 0u);
}

TEST(Platform, DemanglesSymbols)
{
    EXPECT_EQ(hmi_demangle("_ZN9COSThread11startThreadEPKcjib"),
              "COSThread::startThread(char const*, unsigned int, int, bool)");
    EXPECT_EQ(hmi_demangle("plain_c_name"), "plain_c_name");
    EXPECT_EQ(hmi_demangle(typeid(std::string).name()).rfind("std::", 0), 0u);
}

TEST(Platform, TimedWaitUsesMonotonicDeadline)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c;
    ASSERT_EQ(hmi_cond_init_monotonic(&c), 0);
    pthread_mutex_lock(&m);
    unsigned long long t0 = hmi_monotonic_ms();
    int rc;
    // A zero return is a wake-up before the time-out, so the wait repeats until 20 ms have passed
    // or a call times out.
    do {
        rc = hmi_cond_timedwait_ms(&c, &m, 20);
    } while (rc == 0 && hmi_monotonic_ms() - t0 < 20);
    EXPECT_GE(hmi_monotonic_ms() - t0, 20u);
    pthread_mutex_unlock(&m);
    pthread_cond_destroy(&c);
}

} // namespace
