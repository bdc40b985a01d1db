#include "CHmiDeadline.h"

#include "HmiPlatform.h"

#include <climits>

CHmiDeadline::CHmiDeadline(unsigned long long ms)
{
    const unsigned long long now = hmi_monotonic_us();
    // Saturate instead of wrapping for absurdly long waits.
    m_nUntilUs = ms > (~0ULL - now) / 1000ULL ? ~0ULL : now + ms * 1000ULL;
}

CHmiDeadline CHmiDeadline::never()
{
    CHmiDeadline d;
    d.m_bNever = true;
    d.m_nUntilUs = ~0ULL;
    return d;
}

bool CHmiDeadline::isExpired() const
{
    return !m_bNever && hmi_monotonic_us() >= m_nUntilUs;
}

unsigned long long CHmiDeadline::remainingMs(unsigned long long cap) const
{
    if (m_bNever) {
        return cap;
    }
    const unsigned long long now = hmi_monotonic_us();
    const unsigned long long left = now >= m_nUntilUs ? 0 : (m_nUntilUs - now + 999ULL) / 1000ULL;
    return left < cap ? left : cap;
}

int CHmiDeadline::remainingPollMs() const
{
    return m_bNever ? -1 : static_cast<int>(remainingMs(static_cast<unsigned long long>(INT_MAX)));
}

struct timespec CHmiDeadline::asTimespec() const
{
    struct timespec ts;
    const unsigned long long us = m_nUntilUs;
    ts.tv_sec = static_cast<time_t>(us / 1000000ULL);
    ts.tv_nsec = static_cast<long>((us % 1000000ULL) * 1000ULL);
    return ts;
}
