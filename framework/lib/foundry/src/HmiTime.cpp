/*
 * Thin wrappers that provide the framework's time, thread and process calls on top of the platform
 * layer: a 32-bit millisecond clock, a microsecond clock, thread and process ids, and a
 * millisecond sleep that resumes after signals.
 */
#include "HmiTime.h"
#include "HmiPlatform.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

unsigned int getSysClk()
{
    // The 64-bit monotonic millisecond count is truncated to 32 bits, so the value wraps about
    // every 49.7 days and callers must compare differences rather than absolute values.
    return static_cast<unsigned int>(hmi_monotonic_ms());
}

unsigned long long getSysTime()
{
    return hmi_monotonic_us();
}

unsigned int threadGetCurrentID()
{
    return hmi_thread_id();
}

unsigned int processGetPID()
{
    return static_cast<unsigned int>(getpid());
}

void threadSleep(unsigned int ms)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000U);
    ts.tv_nsec = static_cast<long>(ms % 1000U) * 1000000L;
    // nanosleep writes the time still left back into ts, so a sleep cut short by a signal goes on
    // for only the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
