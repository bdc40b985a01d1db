#ifndef HMI_TEST_WAIT_H
#define HMI_TEST_WAIT_H
// Polling with a bound, for conditions other threads or processes bring about.
#include <functional>

namespace hmitest {

// Checks 'cond' every millisecond until it holds (true) or timeoutMs have
// passed (false). Keep the bound generous: only a fault should reach it.
bool waitUntil(const std::function<bool()>& cond, unsigned int timeoutMs = 10000);

} // namespace hmitest

#endif
