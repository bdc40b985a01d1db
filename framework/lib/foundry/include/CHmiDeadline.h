#ifndef CHMI_DEADLINE_H
#define CHMI_DEADLINE_H
// A point in time on the monotonic clock, for waits that repeat until a bound
// (polls, retries after EINTR, condition waits with spurious wake-ups):
//
//   CHmiDeadline deadline(timeoutMs);
//   while (!ready()) {
//       if (deadline.isExpired()) return false;
//       wait(deadline.remainingMs());
//   }
//
// A deadline made with CHmiDeadline::never() does not expire.
#include <ctime>

class CHmiDeadline {
public:
    // 'ms' milliseconds from now.
    explicit CHmiDeadline(unsigned long long ms);
    static CHmiDeadline never();

    bool isNever() const { return m_bNever; }
    bool isExpired() const;
    // Milliseconds left, 0 once expired; for an endless deadline 'cap'.
    unsigned long long remainingMs(unsigned long long cap = ~0ULL) const;
    // Remaining time as an int for poll(2)-style calls: -1 for never, at most INT_MAX.
    int remainingPollMs() const;
    // The absolute monotonic time, for hmi_cond_wait_until.
    struct timespec asTimespec() const;

    // The arithmetic behind them, on 64-bit microseconds of the monotonic
    // clock (no clock is read): the end of a wait of 'ms' from 'nowUs'
    // (saturating), the milliseconds left at 'nowUs' (rounded up), and a
    // point in time as a timespec.
    static unsigned long long untilUs(unsigned long long nowUs, unsigned long long ms);
    static unsigned long long leftMs(unsigned long long nowUs, unsigned long long untilUs);
    static struct timespec toTimespec(unsigned long long us);

private:
    CHmiDeadline() = default;
    unsigned long long m_nUntilUs = 0;
    bool m_bNever = false;
};

#endif
