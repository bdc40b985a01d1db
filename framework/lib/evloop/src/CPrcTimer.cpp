/*
 * Restartable timer on top of the proc unit's IHmiTimer: start, restart and setTiming arm it with
 * onTimer as the callback, stop kills it, and onTimer forwards each accepted firing to
 * m_TimerDelegate. m_nTimerId holds the armed timer's identifier; stop and an unrestarted one-shot
 * firing clear it to 0.
 */
#include "CPrcTimer.h"

#include "HmiAssert.h"
#include "IHmiProcUnit.h"
#include "IHmiTimer.h"

CPrcTimer::CPrcTimer(unsigned int nUserData)
    : m_nTimerId(0), m_iInitialTime(0), m_iRepeatTime(0), m_nUserData(nUserData), m_bRestarted(false)
{
}

CPrcTimer::~CPrcTimer()
{
    stop();
}

void CPrcTimer::setTiming(int iInitial, int iRepeat)
{
    m_iInitialTime = iInitial;
    m_iRepeatTime = iRepeat;
    if (isRunning()) {
        restart();
    }
}

void CPrcTimer::start()
{
    IHmiTimer* pTimer = getHmiTimer(nullptr);
    if (pTimer == nullptr) {
        return;
    }
    if (isRunning()) {
        // The old timer is killed first, so its pending or undelivered firing is dropped.
        bool ret = pTimer->killTimer(this, &CPrcTimer::onTimer, m_nTimerId);
        HMI_ASSERT_COMMENT(ret, "unknown/invalid timer-id while killing timer");
    }
    HMI_ASSERT(m_iInitialTime>0);
    // A repeat of 0 or less is passed as 0, a one-shot; user data keeps its low 16 bits, so
    // 0x12345 becomes 0x2345.
    m_nTimerId = pTimer->setTimer(this, &CPrcTimer::onTimer, static_cast<unsigned int>(m_iInitialTime),
                                  static_cast<unsigned int>(m_iRepeatTime > 0 ? m_iRepeatTime : 0),
                                  static_cast<unsigned short>(m_nUserData & 0xFFFFU));
    m_bRestarted = true;
}

void CPrcTimer::restart()
{
    IHmiTimer* pTimer = getHmiTimer(nullptr);
    if (pTimer == nullptr) {
        return;
    }
    // A running timer is moved to a new expiry under its identifier; if that fails, a fresh timer
    // is set.
    if (isRunning() && pTimer->updateTimer(m_nTimerId, static_cast<unsigned int>(m_iInitialTime))) {
        m_bRestarted = true;
        return;
    }
    HMI_ASSERT(m_iInitialTime>0);
    m_nTimerId = pTimer->setTimer(this, &CPrcTimer::onTimer, static_cast<unsigned int>(m_iInitialTime),
                                  static_cast<unsigned int>(m_iRepeatTime > 0 ? m_iRepeatTime : 0),
                                  static_cast<unsigned short>(m_nUserData & 0xFFFFU));
    m_bRestarted = true;
}

void CPrcTimer::stop()
{
    if (!isRunning() || !isHmiProcUnitAlive()) {
        return;
    }
    IHmiTimer* pTimer = getHmiTimer(nullptr);
    if (pTimer == nullptr) {
        return;
    }
    bool ret = pTimer->killTimer(this, &CPrcTimer::onTimer, m_nTimerId);
    HMI_ASSERT_COMMENT(ret, "unknown/invalid timer-id while killing timer");
    m_nTimerId = 0;
}

void CPrcTimer::onTimer(unsigned int nId, unsigned int, unsigned short)
{
    // Firings of a killed or replaced timer carry another identifier and are ignored.
    if (!isRunning() || static_cast<int>(nId) != m_nTimerId) {
        return;
    }
    // Cleared before the delegate, so a start or restart inside it is noticed and keeps
    // m_nTimerId.
    m_bRestarted = false;
    m_TimerDelegate(this);
    if (m_iRepeatTime <= 0 && !m_bRestarted) {
        m_nTimerId = 0;
    }
}
