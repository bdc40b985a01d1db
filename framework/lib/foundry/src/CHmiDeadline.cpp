/*
 * Holds an absolute time on the monotonic microsecond clock and reports how much of it is left, in
 * milliseconds or as a timespec. Calculations saturate at the largest value and do not wrap. A
 * "never" deadline never expires and reports whatever cap the caller gives.
 */
#include "CHmiDeadline.h"

#include "HmiPlatform.h"

#include <climits>

unsigned long long CHmiDeadline::untilUs(unsigned long long nowUs, unsigned long long ms)
{
    // Saturate instead of wrapping for absurdly long waits.
    return ms > (~0ULL - nowUs) / 1000ULL ? ~0ULL : nowUs + ms * 1000ULL;
}

unsigned long long CHmiDeadline::leftMs(unsigned long long nowUs, unsigned long long untilUs)
{
    // Rounds up, so 1500 µs left gives 2 ms. A wait of the returned length therefore never ends
    // before the deadline.
    return nowUs >= untilUs ? 0 : (untilUs - nowUs) / 1000ULL + ((untilUs - nowUs) % 1000ULL != 0 ? 1 : 0);
}

struct timespec CHmiDeadline::toTimespec(unsigned long long us)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000ULL);
    ts.tv_nsec = static_cast<long>((us % 1000000ULL) * 1000ULL);
    return ts;
}

CHmiDeadline::CHmiDeadline(unsigned long long ms) : m_nUntilUs(untilUs(hmi_monotonic_us(), ms)) {}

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
    const unsigned long long left = leftMs(hmi_monotonic_us(), m_nUntilUs);
    return left < cap ? left : cap;
}

int CHmiDeadline::remainingPollMs() const
{
    // Returns -1 for a deadline that never expires, and otherwise clamps to INT_MAX so the value
    // fits an int timeout.
    return m_bNever ? -1 : static_cast<int>(remainingMs(static_cast<unsigned long long>(INT_MAX)));
}

struct timespec CHmiDeadline::asTimespec() const
{
    return toTimespec(m_nUntilUs);
}
