#ifndef HMI_TIME_H
#define HMI_TIME_H
// Clocks and identities of the base library.

// Monotonic milliseconds, truncated to 32 bits (wraps after ~49.7 days).
unsigned int getSysClk();
// 64-bit time stamp: monotonic microseconds since an arbitrary start.
unsigned long long getSysTime();
// Kernel id of the calling thread.
unsigned int threadGetCurrentID();
// Process id.
unsigned int processGetPID();
// Sleeps the calling thread.
void threadSleep(unsigned int ms);

#endif
