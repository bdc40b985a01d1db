/*
 * Measures time from construction on the monotonic clock and, at the first stop or at destruction,
 * prints a report when it exceeds a limit in seconds; a limit of zero or less disables the report.
 */
#include "CHmiProfTime.h"
#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cstdio>

CHmiProfTime::CHmiProfTime(const char* label, double limitSeconds)
    : m_dLimit(limitSeconds), m_nStartUs(hmi_monotonic_us()), m_bStopped(false)
{
    snprintf(m_szLabel, sizeof m_szLabel, "%s", label != nullptr ? label : "");
}

CHmiProfTime::~CHmiProfTime()
{
    stop();
}

double CHmiProfTime::elapsed() const
{
    return static_cast<double>(hmi_monotonic_us() - m_nStartUs) / 1e6;
}

double CHmiProfTime::stop()
{
    double secs = elapsed();
    if (!m_bStopped) {
        m_bStopped = true;
        // With a limit of 0.05 and 0.0734 s elapsed this prints "73.400 ms exceeds limit 50.000
        // ms"; later stop calls only return the time.
        if (m_dLimit > 0.0 && secs > m_dLimit) {
            printStrF("[PROF] %s: %.3f ms exceeds limit %.3f ms", m_szLabel, secs * 1e3, m_dLimit * 1e3);
        }
    }
    return secs;
}
