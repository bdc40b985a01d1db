#ifndef IHMI_RUNNABLE_H
#define IHMI_RUNNABLE_H
// IHmiRunnable: a blocking job for a unit's executor. run() is called on the
// executor thread; the fields are filled by the executor.
#include "CDelegateTarget.h"

#include <boost/shared_ptr.hpp>

class IHmiRunnable {
public:
    typedef void (CDelegateTarget::*TCallback)(int, boost::shared_ptr<IHmiRunnable>);

    IHmiRunnable() : m_pTarget(nullptr), m_pMethod(nullptr), m_nTaskID(0), m_bSubmitted(false), m_bAborted(false) {}
    virtual ~IHmiRunnable() {}
    virtual void run() = 0;

    // Object (its CDelegateTarget part) and method called back on the unit's thread.
    void* m_pTarget;
    TCallback m_pMethod;
    int m_nTaskID;
    bool m_bSubmitted;
    // Set while queued by an abort; the job is then not run, but reported.
    bool m_bAborted;
};

#endif
