#ifndef IHMI_HOST_UNITS_H
#define IHMI_HOST_UNITS_H
// IHmiHostUnits: the processing units of the example host, offered to plugins
// as the plugin "IHmiHostUnits" (version 1.0.0.0, global scope).
//
// A plugin does its work on one of the host's units: it hands the host an
// IHmiUnitClient, and the host calls the client on that unit's thread:
// onAttach soon after attachToUnit, onDetach when the plugin detaches again
// or when the unit stops, whichever comes first. Everything a client sets up
// in onAttach (listeners, timers, executor jobs, registry handles) it tears
// down in onDetach, on the same thread.
//
//   IHmiHostUnits* units = modhost::get<IHmiHostUnits>();
//   if (units != nullptr && units->getUnitCount() > 0)
//       units->attachToUnit(1 % units->getUnitCount(), &m_client);
//   ...
//   units->detachFromUnit(index, &m_client);   // in the plugin's stop
class IHmiProcUnit;

class IHmiUnitClient {
public:
    // Both are called on the unit's thread.
    virtual void onAttach(IHmiProcUnit& unit) = 0;
    virtual void onDetach(IHmiProcUnit& unit) = 0;

protected:
    ~IHmiUnitClient() {}
};

class IHmiHostUnits {
public:
    virtual ~IHmiHostUnits() {}

    virtual unsigned int getUnitCount() = 0;
    // The unit with that index (0 .. count-1), or null.
    virtual IHmiProcUnit* getUnit(unsigned int nIndex) = 0;
    // Queues the client's onAttach on the unit. False for a bad index, a null
    // or already attached client, or a unit that is not running.
    virtual bool attachToUnit(unsigned int nIndex, IHmiUnitClient* pClient) = 0;
    // Runs the client's onDetach on the unit (unless it never got attached)
    // and returns when it has run. Called on the unit's own thread it runs
    // at once. False when the client is not attached to that unit (any more).
    virtual bool detachFromUnit(unsigned int nIndex, IHmiUnitClient* pClient) = 0;
};

#endif
