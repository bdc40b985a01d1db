#ifndef SAMPLE_UNIT_CHOICE_H
#define SAMPLE_UNIT_CHOICE_H
// The host unit a sample plugin works on: the "unit" metadata of its manifest
// entry (<MetaInformation key="unit" value="1"/>), 0 when absent, wrapped
// around the host's unit count so that a host with fewer units still works.
#include "IDependencyResolver.h"
#include "IHmiHostUnits.h"

#include <cstdlib>

inline unsigned int sampleUnitIndex(PluginFramework::IDependencyResolver& resolver, const char* szInterface,
                                    void* pInstance, IHmiHostUnits& units)
{
    const char* value = resolver.getMetaInformationInternal(szInterface, pInstance, "unit");
    const unsigned int wanted = value != nullptr ? static_cast<unsigned int>(atoi(value)) : 0;
    const unsigned int count = units.getUnitCount();
    return count > 0 ? wanted % count : 0;
}

#endif
