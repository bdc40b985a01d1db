#ifndef CHOST_NOTIFIER_H
#define CHOST_NOTIFIER_H
// CHostNotifier: the host as a service of the system's service manager
// (systemd's notification protocol, through libsystemd's sd_notify on the
// socket named by NOTIFY_SOCKET).
//
//   STATUS=<text>  every start and stop step the host reports;
//   READY=1        once the start sequence is complete (plugins started);
//   WATCHDOG=1     every half of WATCHDOG_USEC, but only while every
//                  processing unit is alive: each unit hands over its alive
//                  record when its alive event reaches it and keeps the record's
//                  time fresh (its alive period is set to half the watchdog
//                  interval, so it passes its loop at least every quarter); a
//                  unit whose last pass is older than half the interval holds
//                  the pings back, and the service manager restarts the host
//                  once a whole interval goes by without one;
//   STOPPING=1     when the stop begins (the pings end there).
//
// Without NOTIFY_SOCKET nothing is sent. Every call is safe from any thread.
#include "IHostUnitWatcher.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SAliveRecord;

class CHostNotifier : public IHostUnitWatcher {
public:
    CHostNotifier();
    // Ends the watchdog thread.
    ~CHostNotifier();
    CHostNotifier(const CHostNotifier&) = delete;
    CHostNotifier& operator=(const CHostNotifier&) = delete;

    // Reads NOTIFY_SOCKET and WATCHDOG_USEC (WATCHDOG_PID, when set, must be
    // this process). False when there is no service manager to notify, with
    // the reason; a watchdog setting that cannot be read only loses the
    // watchdog (reason in 'why' too, the result stays true).
    bool open(std::string& why);
    bool isOpen() const { return m_bOpen; }
    // The watchdog interval in milliseconds, 0 without watchdog.
    unsigned int getWatchdogMs() const { return m_nWatchdogMs; }
    // The alive period the units run with (milliseconds), -1 without watchdog.
    int getUnitAlivePeriodMs() const;

    void status(const std::string& text);
    // READY=1; the watchdog pings start once all 'nUnits' units have handed
    // over their alive records.
    void ready(unsigned int nUnits);
    // STOPPING=1; no ping after it.
    void stopping();

    // On a unit's thread: its alive record (kept until unitGone).
    void unitAlive(const SAliveRecord* pRecord) override;
    // Before the record is freed.
    void unitGone(const SAliveRecord* pRecord) override;

private:
    bool send(const std::string& message);
    void watchdogLoop();
    // Whether every expected unit passed its loop recently; else the first
    // late unit and how late it is.
    bool allAliveLocked(unsigned int& nLateUnit, unsigned int& nLateMs) const;

    bool m_bOpen = false;
    unsigned int m_nWatchdogMs = 0;
    bool m_bSendFailed = false; // reported once

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<const SAliveRecord*> m_records;
    unsigned int m_nUnits = 0;
    bool m_bReady = false;
    bool m_bStopping = false;
    std::thread m_watchdog;
};

#endif
