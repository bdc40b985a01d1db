#ifndef CHMI_PROC_UNIT_H
#define CHMI_PROC_UNIT_H
// CHmiProcUnit: a processing unit, one worker thread of the HMI with its own
// event queue, dispatcher of listeners, timer facade and executor.
//
// The owner constructs the unit with the process-wide main dispatcher and an
// identifier (PUID_FIRST..255) and starts it with COSThread::startThread. On
// its thread the unit registers its internal listeners, announces its kill
// and auto-call listeners to the main dispatcher and registers itself as the
// "IHmiProcUnit" plugin of its thread's scope (getHmiProcUnit finds it there);
// then it loops: pop (realtime, interaction, normal), dispatch under the
// dispatcher lock, release. A stop request (stopThread, a kill event or
// shutdown) ends the loop after the current event; exit removes listeners and
// registrations, empties the queue and unregisters the plugin.
//
// Liveness: the first loop pass sends a CHmiAliveEvent (alive) with the
// address of the unit's SAliveRecord, whose nAliveTime the loop refreshes on
// every pass (at least every m_nAliveTimeout / 2 ms unless the period is -1);
// exit sends a second one (not alive) with the same address. The unit does
// not free the record: the watchdog that receives the final event does.
#include "CHmiDispatcher.h"
#include "CHmiEventQueue.h"
#include "CHmiExecutorTask.h"
#include "CHmiTimer.h"
#include "COSMutex.h"
#include "COSThread.h"
#include "IHmiProcUnit.h"
#include "SAliveRecord.h"

#include <atomic>

class CHmiMainDispatcher;

namespace PluginFramework {
class StaticClassProxy;
}

class CHmiProcUnit : public IHmiProcUnit, public COSThread {
public:
    CHmiProcUnit(CHmiMainDispatcher& rMainDispatcher, unsigned char nIDProcUnit);
    ~CHmiProcUnit() override;

    // IHmiProcUnit
    unsigned char getID() const override { return m_nID; }
    IHmiTimer* getTimer() override { return &m_Timer; }
    bool notify() override { return true; }
    bool sendEvent(CHmiEvent* pEvent) override;
    bool internalPushEvent(CHmiEvent* pEvent) override;
    bool internalPushIaEvent(CHmiEvent* pEvent) override;
    bool internalPushRtEvent(CHmiEvent* pEvent) override;
    bool doRegisterEvent(void* pObject, void (CDelegateTarget::*pMethod)(const CHmiEvent*), unsigned short nEventGroup,
                         unsigned short nEventType) override;
    bool doUnregisterEvent(void* pObject, void (CDelegateTarget::*pMethod)(const CHmiEvent*),
                           unsigned short nEventGroup, unsigned short nEventType) override;
    bool pushEvent(CHmiEvent* pEvent) override;
    bool shutdown() override;
    bool isRunning() override { return !m_bStop; }
    CHmiDispatcher* getDispatcher() override { return &m_Dispatcher; }
    CHmiExecutorTask* getExecutor() override { return &m_Executor; }
    COSThread* getThread() override { return this; }

    // Hands the event to the listeners under the dispatcher lock and releases it.
    virtual void dispatch(CHmiEvent* pEvent);
    bool init() override;
    void run() override;
    // Requests the stop; with bSendKill a kill event wakes the waiting loop.
    bool onStop(bool bSendKill) override;
    void exit() override;
    virtual bool onKillProcUnit();

    // Listeners every unit registers.
    void onKillEvent(const CHmiEvent* pEvent);
    void onDelegateAutocallEvent(const CHmiEvent* pEvent);

    void updateAliveTime();
    // The same with the time already read (getSysClk's milliseconds).
    void updateAliveTime(unsigned int nSysClk);
    SAliveRecord* getAliveRecord() const { return m_pAliveRecord; }
    int getAliveTimeout() const { return m_nAliveTimeout; }
    // The liveness period in ms (-1: none); set before the thread starts.
    void setAliveTimeout(int nAliveTimeout) { m_nAliveTimeout = nAliveTimeout; }
    CHmiEventQueue& getEventQueue() { return m_EventQueue; }
    CHmiMainDispatcher& getMainDispatcher() { return m_rMainDispatcher; }

protected:
    unsigned char m_nID;
    CHmiDispatcher m_Dispatcher;
    CHmiEventQueue m_EventQueue;
    CHmiTimer m_Timer;
    CHmiExecutorTask m_Executor;
    // Written by stopping threads, read by the loop.
    std::atomic<bool> m_bStop;
    CHmiMainDispatcher& m_rMainDispatcher;
    SAliveRecord* m_pAliveRecord;
    int m_nAliveTimeout;
    PluginFramework::StaticClassProxy* m_pPluginProxy;
    // Set by exit() before it empties the queue: a kill event pushed by a stop
    // that comes later would stay queued (and leak) once the loop has ended.
    COSMutex m_ExitMutex;
    bool m_bExited = false;
};

#endif
