/*
 * Polls a condition in steps of about a millisecond until it holds or the bound passes.
 */
#include "HmiTestWait.h"

#include <chrono>
#include <thread>

namespace hmitest {

bool waitUntil(const std::function<bool()>& cond, unsigned int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A condition already true returns at once without sleeping.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace hmitest
