#ifndef I_GREET_UNIT_H
#define I_GREET_UNIT_H
// IGreetUnit: the unit-bound plugin of the external application. It runs on
// one of the host's processing units, which the host offers through the host
// kit (CHostUnitPool, "IHmiHostUnits").
class IGreetUnit {
public:
    virtual ~IGreetUnit() {}
    // The identifier of the unit the plugin runs on, once it is attached
    // there; 0 when that did not happen within nTimeoutMs.
    virtual unsigned int waitForUnit(unsigned int nTimeoutMs) = 0;
};

#endif
