#ifndef CHMI_DISPATCHER_H
#define CHMI_DISPATCHER_H
// CHmiDispatcher: the listeners of one processing unit.
//
// Listeners are (object, method) pairs registered per dispatch info; each
// key's list keeps registration order. _dispatch calls the listeners of the
// event's exact dispatch info, then those of its group's wildcard. The owning
// unit holds the recursive dispatcher lock around a whole dispatch, so a
// listener may add and remove listeners from inside its call: removals of the
// key being walked are deferred until the dispatch ends, and re-adding a
// deferred entry cancels its removal.
//
// Objects are passed as their CDelegateTarget part (void*), methods as
// CDelegateTarget member pointers.
#include "COSMutex.h"
#include "CDelegateTarget.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <unordered_map>

class CHmiEvent;

class CHmiDispatcher {
public:
    typedef void (CDelegateTarget::*TMethod)(const CHmiEvent*);

    struct CHmiDispatcherEntry {
        unsigned int m_nDispatchInfo;
        void* m_pObject;
        TMethod m_pMethod;
    };
    typedef std::list<CHmiDispatcherEntry> TEntryList;

    CHmiDispatcher();
    virtual ~CHmiDispatcher();
    CHmiDispatcher(const CHmiDispatcher&) = delete;
    CHmiDispatcher& operator=(const CHmiDispatcher&) = delete;

    bool _addListener(void* pObject, TMethod pMethod, unsigned short nEventGroup, unsigned short nEventType);
    bool _addListener_nolock(void* pObject, TMethod pMethod, unsigned short nEventGroup, unsigned short nEventType);
    // The caller holds the dispatcher lock.
    bool _removeListener_nolock(void* pObject, TMethod pMethod, unsigned short nEventGroup,
                                unsigned short nEventType);
    void _removeAllListener();
    // The caller holds the dispatcher lock.
    void _dispatch(const CHmiEvent* pEvent);
    void _delegateEvent(const CHmiEvent* pEvent, TEntryList& list);

    bool hasListeners(unsigned short nEventGroup, unsigned short nEventType);
    bool _hasListeners_nolock(unsigned short nEventGroup, unsigned short nEventType) const;
    unsigned int getListenerCount(unsigned short nEventGroup, unsigned short nEventType) const;

    // The dispatcher lock (recursive).
    COSMutex& getLock() { return m_Lock; }

    // The monotonic time in microseconds at the end of the last delivery of
    // the dispatches since the previous call, or 0 when none delivered
    // anything; the reading is consumed. The owning unit takes its alive
    // time from it instead of reading the clock again.
    unsigned long long takeClockUs();

private:
    // Where a registered (key, object, method) sits in its key's list, so
    // that adding (the duplicate check) and removing do not walk the list.
    struct SListenerId {
        unsigned int nDispatchInfo;
        void* pObject;
        TMethod pMethod;
        bool operator==(const SListenerId& o) const
        {
            return nDispatchInfo == o.nDispatchInfo && pObject == o.pObject && pMethod == o.pMethod;
        }
    };
    struct SListenerIdHash {
        size_t operator()(const SListenerId& id) const;
    };
    typedef std::unordered_map<SListenerId, TEntryList::iterator, SListenerIdHash> TListenerIndex;

    bool isDeferred(const CHmiDispatcherEntry& entry) const;
    // The entries of the key's list that are not waiting for their removal.
    unsigned int countLiveListeners(unsigned int nDispatchInfo) const;

    std::map<unsigned int, TEntryList> m_Listeners;
    TListenerIndex m_Index; // every entry of m_Listeners
    std::set<CHmiDispatcherEntry> m_DeferredRemovals;
    unsigned int m_uActiveDispatcherEntry;
    // The last clock reading of the running or last dispatch (0: none yet).
    std::atomic<unsigned long long> m_nClockUs;
    COSMutex m_Lock;
};

// Order of entries: by dispatch info, then by object. Entries with equal key
// and object must have equal methods (one method per object and key).
bool operator<(const CHmiDispatcher::CHmiDispatcherEntry& l, const CHmiDispatcher::CHmiDispatcherEntry& r);

#endif
