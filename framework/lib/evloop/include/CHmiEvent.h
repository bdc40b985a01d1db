#ifndef CHMI_EVENT_H
#define CHMI_EVENT_H
// CHmiEvent: base of everything that moves between the threads of the HMI.
//
// An event carries a dispatch info (group << 16 | type), the processing unit
// that sent it or into whose queue it was pushed, a reference count and the
// time stamp of its last push. Events are reference counted: every holder
// adds one reference and releases it with remRefCount(); the release that
// takes the count from 1 to 0 deletes the event (deleteEvent()).
//
// Every concrete class declares HMI_DECLARE_EVENT(T) in its body and
// HMI_IMPLEMENT_EVENT(T) in its source: the statics T::CLASSINFO and
// T::EVENTGROUP (registered when the library is loaded), T::create() and the
// overrides of getClassInfo, getClassSize and deleteEvent.
#include "CHmiClassFactory.h"
#include "CHmiClassInfo.h"
#include "CHmiDispatchInfo.h"
#include "IHmiStreamable.h"
#include "THmiString.h"

#include <cstddef>
#include <new>
#include <string>

class IHmiProcUnit;
class IHmiStream;
class CHmiRegisterEvent;

class CHmiEvent : public IHmiStreamable {
public:
    CHmiEvent() : m_nDispatchInfo(0), m_pProcUnit(nullptr), m_nRefCount(0), m_nTimestamp(0) {}
    // A copy starts with fresh base fields.
    CHmiEvent(const CHmiEvent&) : CHmiEvent() {}
    CHmiEvent& operator=(const CHmiEvent&) = delete;
    ~CHmiEvent() override {}

    // Event memory comes from per-size free lists in front of the base
    // library's allocator (CHmiEventPool.h). The size given to delete is the
    // concrete class's (the destructor is virtual).
    static void* operator new(std::size_t nSize);
    static void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* p) noexcept { return p; }
    static void operator delete(void* p, std::size_t nSize) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
    // A class aligned above the allocator's 16 bytes (alignas(64), a vector
    // member) gets memory of its own alignment from the allocator's aligned
    // path; such events are not pooled.
    static void* operator new(std::size_t nSize, std::align_val_t nAlign);
    static void* operator new(std::size_t nSize, std::align_val_t nAlign, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, std::size_t nSize, std::align_val_t nAlign) noexcept;
    static void operator delete(void* p, std::align_val_t nAlign, const std::nothrow_t&) noexcept;

    const CHmiClassInfo& getClassInfo() const override = 0;
    unsigned int getClassSize() const override = 0;
    bool load(IHmiStream* s) override;
    bool save(IHmiStream* s) override;
    // A short description of the instance; empty unless a class has one.
    virtual std::string subtype();
    // Releases what the event holds and destroys it.
    virtual void deleteEvent() = 0;
    // The class name and the streamed bytes, for traces.
    virtual THmiString<unsigned short> toString() const;
    virtual CHmiRegisterEvent* toRegisterEvent();
    virtual bool isControllerEvent();

    void addRefCount();
    unsigned int getRefCount() const;
    // Drops one reference; the last one deletes the event.
    bool remRefCount();

    unsigned int getDispatchInfo() const { return m_nDispatchInfo; }
    void setDispatchInfo(unsigned int nDispatchInfo) { m_nDispatchInfo = nDispatchInfo; }
    IHmiProcUnit* getProcUnit() const { return m_pProcUnit; }
    void setProcUnit(IHmiProcUnit* pProcUnit) { m_pProcUnit = pProcUnit; }
    unsigned long long getTimestamp() const { return m_nTimestamp; }
    void setTimestamp(unsigned long long nTimestamp) { m_nTimestamp = nTimestamp; }
    // Identifier of the unit in m_pProcUnit (which must be set).
    unsigned char getProcUnitID() const;

    // Prints "<[pid s]" (incoming) or ">[pid s]" and toString() on the console.
    void print(bool bIncoming) const;

protected:
    // What T::create() and T::deleteEvent() (HMI_IMPLEMENT_EVENT) call when a
    // concrete class declares no initEvent() / freeEvent() of its own: nothing.
    // A class with fields declares initEvent() (set every own field to its
    // default; its constructor calls it too) and, when it holds something,
    // freeEvent() (release it); its own declarations hide these. They are
    // not virtual here, so a class's own virtual pair keeps its place after
    // isControllerEvent in the class's table.
    void initEvent() {}
    void freeEvent() {}

    unsigned int m_nDispatchInfo;
    IHmiProcUnit* m_pProcUnit;
    volatile unsigned int m_nRefCount;
    unsigned long long m_nTimestamp;
};

// Declarations every concrete event class carries (inside its body).
//
// An event type shared between plugins (one sends it, another listens)
// lives in a shared library of its own that every user links, and that
// library is linked with -z nodelete (hmi_add_event_library in CMake does
// both). Why: EVENTGROUP is entered in a process-wide table under the CRC-16
// of the class name when the library is loaded, and the class info and the
// virtual functions live in that library. Defined in a plugin instead, the
// type exists once per plugin that compiles it, and the plugin manager
// unloading a plugin library leaves queued events and the group table
// pointing into unmapped code.
#define HMI_DECLARE_EVENT(T)                                  \
public:                                                       \
    static const CHmiClassInfo CLASSINFO;                     \
    static const unsigned short EVENTGROUP;                   \
    static T* create();                                       \
    const CHmiClassInfo& getClassInfo() const override;       \
    unsigned int getClassSize() const override;               \
    void deleteEvent() override;

// Definitions matching HMI_DECLARE_EVENT (in the class's source file).
#define HMI_IMPLEMENT_EVENT(T)                                                                     \
    const CHmiClassInfo T::CLASSINFO(#T);                                                          \
    const unsigned short T::EVENTGROUP = CHmiDispatchInfo::registerEventGroupID(#T);               \
    T* T::create()                                                                                 \
    {                                                                                              \
        T* pEvent = new T();                                                                       \
        pEvent->setDispatchInfo(CHmiDispatchInfo::encode(T::EVENTGROUP, DISPATCH_WILDCARD));       \
        pEvent->initEvent();                                                                       \
        return pEvent;                                                                             \
    }                                                                                              \
    const CHmiClassInfo& T::getClassInfo() const { return T::CLASSINFO; }                          \
    unsigned int T::getClassSize() const { return sizeof(T); }                                     \
    void T::deleteEvent()                                                                          \
    {                                                                                              \
        freeEvent();                                                                               \
        delete this;                                                                               \
    }

// Makes T creatable by its class name (in the class's source file, after
// HMI_IMPLEMENT_EVENT(T)): events of T can then be read from a stream, for
// example by IHmiDataSink::decodeEvent. Only events meant to come from other
// processes get a factory; the framework's own control events (kill, init,
// register, timer) have none, so no stream can make them.
#define HMI_IMPLEMENT_EVENT_FACTORY(T)                                         \
    namespace {                                                                \
    class T##ClassFactory : public CHmiClassFactory {                          \
    public:                                                                    \
        T##ClassFactory() : CHmiClassFactory(#T) {}                            \
        IHmiCreatable* createObject() override { return T::create(); }         \
        bool deleteObject(IHmiCreatable* pObject) override                     \
        {                                                                      \
            CHmiEvent* pEvent = dynamic_cast<CHmiEvent*>(pObject);             \
            if (pEvent == nullptr) {                                           \
                return false;                                                  \
            }                                                                  \
            pEvent->deleteEvent();                                             \
            return true;                                                       \
        }                                                                      \
    };                                                                         \
    T##ClassFactory s_##T##ClassFactory;                                       \
    }

#endif
