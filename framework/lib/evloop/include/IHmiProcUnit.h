#ifndef IHMI_PROC_UNIT_H
#define IHMI_PROC_UNIT_H
// IHmiProcUnit: a processing unit as the rest of the event core and the
// applications see it, and the free functions that find the unit of the
// calling thread.
#include "CDelegateTarget.h"

class CHmiEvent;
class CHmiDispatcher;
class CHmiExecutorTask;
class COSThread;
class IHmiTimer;

// Unit identifiers run from PUID_FIRST to 255.
enum { PUID_FIRST = 100 };

class IHmiProcUnit : public CDelegateTarget {
public:
    virtual ~IHmiProcUnit() {}

    virtual unsigned char getID() const = 0;
    virtual IHmiTimer* getTimer() = 0;
    // Called after an event was queued.
    virtual bool notify() = 0;
    // Sends through the main dispatcher to every unit listening for the event.
    virtual bool sendEvent(CHmiEvent* pEvent) = 0;
    // Queue into the normal, interaction or realtime queue, claiming the event.
    virtual bool internalPushEvent(CHmiEvent* pEvent) = 0;
    virtual bool internalPushIaEvent(CHmiEvent* pEvent) = 0;
    virtual bool internalPushRtEvent(CHmiEvent* pEvent) = 0;
    virtual bool doRegisterEvent(void* pObject, void (CDelegateTarget::*pMethod)(const CHmiEvent*),
                                 unsigned short nEventGroup, unsigned short nEventType) = 0;
    virtual bool doUnregisterEvent(void* pObject, void (CDelegateTarget::*pMethod)(const CHmiEvent*),
                                   unsigned short nEventGroup, unsigned short nEventType) = 0;
    // Queue into the normal queue as a further holder of the event.
    virtual bool pushEvent(CHmiEvent* pEvent) = 0;
    virtual bool shutdown() = 0;
    // The loop has not been asked to end.
    virtual bool isRunning() = 0;
    virtual CHmiDispatcher* getDispatcher() = 0;
    virtual CHmiExecutorTask* getExecutor() = 0;
    virtual COSThread* getThread() = 0;
};

// The unit of the calling thread, or null (with a report).
IHmiProcUnit* getHmiProcUnit();
CHmiExecutorTask* getHmiExecutor();
CHmiDispatcher* getHmiDispatcher();
// The timer facade of the given unit, or of the calling thread's unit for null.
IHmiTimer* getHmiTimer(IHmiProcUnit* pProcUnit = nullptr);
// Whether the calling thread is a processing unit whose loop is running.
bool isHmiProcUnitAlive();
// The identifier of the calling thread's unit; 0 with a report when there is none.
unsigned char checkAppProcUnit();

// Typed registration helpers. Listener objects are passed as their
// CDelegateTarget part, and methods as CDelegateTarget member pointers.
template <typename T>
bool registerHmiEvent(IHmiProcUnit* pUnit, T* pObject, void (T::*pMethod)(const CHmiEvent*),
                      unsigned short nEventGroup, unsigned short nEventType)
{
    return pUnit->doRegisterEvent(static_cast<CDelegateTarget*>(pObject),
                                  static_cast<void (CDelegateTarget::*)(const CHmiEvent*)>(pMethod),
                                  nEventGroup, nEventType);
}
template <typename T>
bool unregisterHmiEvent(IHmiProcUnit* pUnit, T* pObject, void (T::*pMethod)(const CHmiEvent*),
                        unsigned short nEventGroup, unsigned short nEventType)
{
    return pUnit->doUnregisterEvent(static_cast<CDelegateTarget*>(pObject),
                                    static_cast<void (CDelegateTarget::*)(const CHmiEvent*)>(pMethod),
                                    nEventGroup, nEventType);
}

#endif
