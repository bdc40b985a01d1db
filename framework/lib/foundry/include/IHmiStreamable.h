#ifndef IHMI_STREAMABLE_H
#define IHMI_STREAMABLE_H
#include "IHmiCreatable.h"

class IHmiStream;

// A creatable object that saves itself into and loads itself from a stream.
class IHmiStreamable : public IHmiCreatable {
public:
    virtual bool load(IHmiStream* s) = 0;
    virtual bool save(IHmiStream* s) = 0;
};
#endif
