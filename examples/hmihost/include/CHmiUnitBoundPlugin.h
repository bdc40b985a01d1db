#ifndef CHMI_UNIT_BOUND_PLUGIN_H
#define CHMI_UNIT_BOUND_PLUGIN_H
// CHmiUnitBoundPlugin<I>: the base of a plugin that does its work on one of
// the host's processing units. It does what every such plugin repeats:
//   - start() finds "IHmiHostUnits" (the manifest makes it a hard
//     dependency), reads the unit index from the manifest's metadata
//     <MetaInformation key="unit" value="1"/> (0 when absent or not a unit
//     index from 0 to 155, which the host reports when it loads the manifest;
//     wrapped around the host's unit count, so a host with fewer units still
//     works),
//     calls onStart() and attaches the plugin to that unit;
//   - stop() detaches it (onDetach runs on the unit, unless the unit has
//     stopped and detached it already) and calls onStop().
// The derived class implements I, onAttach and onDetach (IHmiUnitClient, on
// the unit's thread: set up and tear down timers, listeners and handles
// there), and optionally onStart/onStop:
//
//   class CThermometer : public CHmiUnitBoundPlugin<IThermometer>, public CDelegateTarget {
//       void onAttach(IHmiProcUnit& unit) override { ... unit.getTimer()->setTimer(...); }
//       void onDetach(IHmiProcUnit& unit) override { ... }
//   };
//   MODHOST_EXPORT_PLUGIN(Thermometer, CThermometer, IThermometer)
//
// with the manifest entry
//
//   <Plugin exportedSymbolName="Thermometer" implementedInterface="IThermometer" version="1.0.0.0"
//           autostartDelay="0">
//     <Dependency requiredInterface="IHmiHostUnits" type="hard"/>
//     <MetaInformation key="unit" value="1"/>
//   </Plugin>
//
// implementedInterface must be the name of I as the code writes it (with its
// namespaces): the metadata is looked up under it.
#include "IDependencyResolver.h"
#include "IHmiHostUnits.h"
#include "IPlugin.h"
#include "ManifestVocabulary.h"
#include "ModHostInterfaceName.h"
#include "PluginInstanceGetter.h"
#include "PluginTypes.h"


template <typename I>
class CHmiUnitBoundPlugin : public I, public PluginFramework::IPlugin, public IHmiUnitClient {
public:
    unsigned int start(PluginFramework::IDependencyResolver& resolver) override
    {
        // The host outlives its plugins, so the pointer may be kept.
        m_pUnits = modhost::get<IHmiHostUnits>();
        if (m_pUnits == nullptr) {
            return PluginFramework::PluginError;
        }
        m_nUnit = readUnitIndex(resolver, *m_pUnits);
        if (!onStart(resolver)) {
            return PluginFramework::PluginError;
        }
        if (!m_pUnits->attachToUnit(m_nUnit, this)) {
            onStop(resolver);
            return PluginFramework::PluginError;
        }
        return PluginFramework::PluginOk;
    }
    unsigned int stop(PluginFramework::IDependencyResolver& resolver) override
    {
        if (m_pUnits != nullptr) {
            m_pUnits->detachFromUnit(m_nUnit, this);
        }
        onStop(resolver);
        return PluginFramework::PluginOk;
    }

protected:
    CHmiUnitBoundPlugin() {}
    ~CHmiUnitBoundPlugin() {}

    // On the plugin manager's thread, before the plugin is attached: read
    // further metadata, get services. False fails the start.
    virtual bool onStart(PluginFramework::IDependencyResolver&) { return true; }
    // On the plugin manager's thread, after the plugin was detached.
    virtual void onStop(PluginFramework::IDependencyResolver&) {}

    // The plugin's own metadata value for key, or null.
    const char* getMetaInformation(PluginFramework::IDependencyResolver& resolver, const char* key)
    {
        return resolver.getMetaInformationInternal(modhost::TInterfaceName<I>::get(), static_cast<I*>(this), key);
    }
    // The index of the host unit the plugin works on (valid from onStart).
    unsigned int getUnitIndex() const { return m_nUnit; }
    IHmiHostUnits* getHostUnits() const { return m_pUnits; }

private:
    unsigned int readUnitIndex(PluginFramework::IDependencyResolver& resolver, IHmiHostUnits& units)
    {
        unsigned int wanted = 0;
        PluginFramework::ManifestVocabulary::readUnitIndex(
            getMetaInformation(resolver, PluginFramework::ManifestVocabulary::kUnitKey), wanted);
        const unsigned int count = units.getUnitCount();
        return count > 0 ? wanted % count : 0;
    }

    IHmiHostUnits* m_pUnits = nullptr;
    unsigned int m_nUnit = 0;
};

#endif
