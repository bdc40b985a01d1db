#ifndef IHMI_TIMER_CLOCK_H
#define IHMI_TIMER_CLOCK_H
// IHmiTimerClock: the clock a timer source runs on, in milliseconds of a
// monotonic clock. The process's timer source runs on the system's monotonic
// clock (getSysClk); a source made with a clock of its own takes every
// "now" from it (set, update and expiry of its timers), while its thread
// still sleeps on the system's monotonic clock for the time that clock says
// is left. Whoever moves such a clock forward wakes the source's thread.
class IHmiTimerClock {
public:
    virtual ~IHmiTimerClock() {}
    virtual unsigned long long nowMs() const = 0;
};

#endif
