#ifndef ISAMPLE_CLOCK_H
#define ISAMPLE_CLOCK_H
// ISampleClock: the clock plugin as other plugins see it ("ISampleClock").
class ISampleClock {
public:
    virtual ~ISampleClock() {}
    // Ticks sent since the clock started.
    virtual unsigned int getTickCount() const = 0;
};

#endif
