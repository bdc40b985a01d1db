/*
 * Process-wide control state for the modhost tests and their plugins: an event log, the sets of
 * plugin names whose start or stop should fail, and a gate. One mutex guards all of it. One
 * condition variable wakes both event waiters and gate waiters, so logEvent, openGate and
 * resetControl notify all of them.
 */
#include "MhTestControl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace mhtest {

namespace {
std::mutex g_mutex;
std::condition_variable g_cond;
std::vector<std::string> g_events;
std::set<std::string> g_failStart;
std::set<std::string> g_failStop;
bool g_bGateOpen = true;
} // namespace

void logEvent(const std::string& event)
{
    std::lock_guard<std::mutex> l(g_mutex);
    g_events.push_back(event);
    g_cond.notify_all();
}

std::vector<std::string> events()
{
    std::lock_guard<std::mutex> l(g_mutex);
    return g_events;
}

void clearEvents()
{
    std::lock_guard<std::mutex> l(g_mutex);
    g_events.clear();
}

bool waitForEvent(const std::string& event, unsigned int timeoutMs)
{
    std::unique_lock<std::mutex> l(g_mutex);
    // The predicate is checked before waiting, so an event logged earlier returns true at once;
    // false means the timeout passed without the event.
    return g_cond.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(g_events.begin(), g_events.end(), event) != g_events.end();
    });
}

int eventIndex(const std::string& event)
{
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = std::find(g_events.begin(), g_events.end(), event);
    // Index of the first match, so a repeated event keeps its earliest position.
    return it == g_events.end() ? -1 : static_cast<int>(it - g_events.begin());
}

void setFailStart(const std::string& plugin, bool fail)
{
    std::lock_guard<std::mutex> l(g_mutex);
    if (fail) {
        g_failStart.insert(plugin);
    } else {
        g_failStart.erase(plugin);
    }
}

void setFailStop(const std::string& plugin, bool fail)
{
    std::lock_guard<std::mutex> l(g_mutex);
    if (fail) {
        g_failStop.insert(plugin);
    } else {
        g_failStop.erase(plugin);
    }
}

bool failStart(const std::string& plugin)
{
    std::lock_guard<std::mutex> l(g_mutex);
    return g_failStart.count(plugin) > 0;
}

bool failStop(const std::string& plugin)
{
    std::lock_guard<std::mutex> l(g_mutex);
    return g_failStop.count(plugin) > 0;
}

void closeGate()
{
    std::lock_guard<std::mutex> l(g_mutex);
    g_bGateOpen = false;
}

void openGate()
{
    std::lock_guard<std::mutex> l(g_mutex);
    g_bGateOpen = true;
    g_cond.notify_all();
}

void waitGate()
{
    std::unique_lock<std::mutex> l(g_mutex);
    // Blocks, with the mutex released, until openGate or resetControl opens the gate.
    g_cond.wait(l, [] { return g_bGateOpen; });
}

void resetControl()
{
    std::lock_guard<std::mutex> l(g_mutex);
    g_events.clear();
    g_failStart.clear();
    g_failStop.clear();
    // Opening the gate and notifying releases any start still held from an earlier test.
    g_bGateOpen = true;
    g_cond.notify_all();
}

} // namespace mhtest
