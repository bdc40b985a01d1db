/*
 * Speaks systemd's notification protocol for the host. open() decides from the environment whether
 * messages go out and what the watchdog interval is, status(), ready() and stopping() send through
 * send(), and the units report through unitAlive() and unitGone(). ready() starts a thread running
 * watchdogLoop(), which every half interval checks the alive records under m_mutex and sends
 * WATCHDOG=1 only while every expected unit is fresh. stopping() or the destructor sets
 * m_bStopping, then wakes and joins that thread.
 */
#include "CHostNotifier.h"

#include "CHostConsole.h"

#include "HmiTime.h"
#include "SAliveRecord.h"

#ifdef HMIHOST_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CHostNotifier::CHostNotifier() = default;

CHostNotifier::~CHostNotifier()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // The destructor ends the thread but sends no STOPPING=1; that is left to stopping().
        m_bStopping = true;
    }
    m_wake.notify_all();
    if (m_watchdog.joinable()) {
        m_watchdog.join();
    }
}

bool CHostNotifier::open(std::string& why)
{
    const char* socket = getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') {
        why = "NOTIFY_SOCKET is not set: no service manager to notify";
        return false;
    }
#ifdef HMIHOST_HAVE_SYSTEMD
    // The notifier counts as open even when the watchdog setting cannot be read; when rc is 0
    // there is no watchdog and m_nWatchdogMs stays 0.
    m_bOpen = true;
    uint64_t usec = 0;
    const int rc = sd_watchdog_enabled(0, &usec);
    if (rc < 0) {
        why = std::string("the watchdog setting cannot be read (") + strerror(-rc) + "): no watchdog";
    } else if (rc > 0) {
        // Below 2 ms a half interval is no interval at all.
        m_nWatchdogMs = static_cast<unsigned int>(std::min<uint64_t>(std::max<uint64_t>(usec / 1000, 2), 3600000));
    }
    return true;
#else
    why = "built without libsystemd: no notifications";
    return false;
#endif
}

int CHostNotifier::getUnitAlivePeriodMs() const
{
    // For example, with a 30000 ms watchdog the units run with a 15000 ms alive period.
    return m_nWatchdogMs == 0 ? -1 : static_cast<int>(m_nWatchdogMs / 2);
}

bool CHostNotifier::send(const std::string& message)
{
    if (!m_bOpen) {
        return false;
    }
#ifdef HMIHOST_HAVE_SYSTEMD
    const int rc = sd_notify(0, message.c_str());
    // A result of 0 means no socket is set, and it is reported as "not set". The flag sits under
    // the mutex because send() is also called from the watchdog thread.
    if (rc <= 0) {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_bSendFailed) {
            m_bSendFailed = true;
            hostLine(CHostConsole::eWarning,
                     "hmihost: the service manager's socket takes no notification (%s); the host runs on",
                     rc < 0 ? strerror(-rc) : "not set");
        }
        return false;
    }
    return true;
#else
    (void)message;
    return false;
#endif
}

void CHostNotifier::status(const std::string& text)
{
    // One line per message: a line end would start a field of its own.
    std::string line = text;
    // For example, "a\nb" is sent as "STATUS=a b".
    std::replace(line.begin(), line.end(), '\n', ' ');
    send("STATUS=" + line);
}

void CHostNotifier::ready(unsigned int nUnits)
{
    if (!m_bOpen) {
        return;
    }
    send("READY=1");
    std::lock_guard<std::mutex> l(m_mutex);
    m_nUnits = nUnits;
    m_bReady = true;
    // The thread is started at most once, never after stopping(), and only when a watchdog
    // interval is set.
    if (m_nWatchdogMs != 0 && !m_bStopping && !m_watchdog.joinable()) {
        m_watchdog = std::thread(&CHostNotifier::watchdogLoop, this);
    }
}

void CHostNotifier::stopping()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_bStopping) {
            return;
        }
        m_bStopping = true;
    }
    m_wake.notify_all();
    // Joining before STOPPING=1 is sent guarantees that no WATCHDOG=1 follows it.
    if (m_watchdog.joinable()) {
        m_watchdog.join();
    }
    send("STOPPING=1");
}

void CHostNotifier::unitAlive(const SAliveRecord* pRecord)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (pRecord != nullptr && std::find(m_records.begin(), m_records.end(), pRecord) == m_records.end()) {
        m_records.push_back(pRecord);
    }
}

void CHostNotifier::unitGone(const SAliveRecord* pRecord)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_records.erase(std::remove(m_records.begin(), m_records.end(), pRecord), m_records.end());
}

bool CHostNotifier::allAliveLocked(unsigned int& nLateUnit, unsigned int& nLateMs) const
{
    nLateUnit = 0;
    nLateMs = 0;
    // Fewer records than expected units returns false with nLateUnit 0, which the loop reports as
    // a count of running units.
    if (m_records.size() < m_nUnits) {
        return false;
    }
    const unsigned int now = getSysClk();
    const unsigned int limit = m_nWatchdogMs / 2;
    for (const SAliveRecord* pRecord : m_records) {
        // Modulo 2^32: right across the wrap of the millisecond clock.
        const unsigned int age = now - __atomic_load_n(&pRecord->nAliveTime, __ATOMIC_RELAXED);
        // The unit reported is the one with the largest age over the limit: with a limit of 15000
        // ms and ages of 16000 and 20000, it is the 20000 ms unit.
        if (age > limit && age > nLateMs) {
            nLateUnit = pRecord->nProcUnitID;
            nLateMs = age;
        }
    }
    return nLateUnit == 0;
}

void CHostNotifier::watchdogLoop()
{
    const std::chrono::milliseconds period(std::max(1u, m_nWatchdogMs / 2));
    bool bHeld = false;
    std::unique_lock<std::mutex> l(m_mutex);
    while (!m_bStopping) {
        unsigned int nLateUnit = 0;
        unsigned int nLateMs = 0;
        const bool alive = allAliveLocked(nLateUnit, nLateMs);
        const size_t nSeen = m_records.size();
        // The lock is released because send() and status() may take m_mutex themselves.
        l.unlock();
        if (alive) {
            // bHeld limits the warning to one per stretch of missed pings and marks when their
            // resumption must be reported.
            if (bHeld) {
                status("all units responding again; watchdog pings resume");
                bHeld = false;
            }
            send("WATCHDOG=1");
        } else if (!bHeld) {
            bHeld = true;
            char text[160];
            if (nLateUnit != 0) {
                snprintf(text, sizeof text, "unit %u not responding for %u ms; watchdog pings held back", nLateUnit,
                         nLateMs);
            } else {
                snprintf(text, sizeof text, "%zu of %u units running; watchdog pings held back", nSeen, m_nUnits);
            }
            hostLine(CHostConsole::eWarning, "hmihost: %s", text);
            status(text);
        }
        l.lock();
        // From now: a late round on a busy machine does not make the next ones come early.
        m_wake.wait_for(l, period, [this] { return m_bStopping; });
    }
}
