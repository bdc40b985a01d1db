#ifndef PLUGINFRAMEWORK_PLUGIN_TYPES_H
#define PLUGINFRAMEWORK_PLUGIN_TYPES_H
// Result codes, plugin states and dependency types of the plugin framework.

namespace PluginFramework {

// Every operation that can fail returns one of these (unsigned) codes.
enum PluginResult : unsigned int {
    PluginOk = 0,           // success
    PluginTimeout = 1,      // a synchronous request timed out before the plugin became available
    PluginAlreadyInUse = 2, // the variable is already registered as a usage of this proxy
    PluginNotInScope = 3,   // the proxy (or any proxy of the interface) is not visible in the scope
    PluginError = 4         // any other failure
};

// States of a plugin proxy (PluginProxy::getState).
enum PluginState : int {
    Unloaded = 0,  // initial; no plugin instance
    Loading = 1,   // loadInternal runs
    Loaded = 2,    // plugin instance exists, not started
    Starting = 3,  // dependencies and startInternal run
    Started = 4,   // usable; users hold the instance
    Stopping = 5,  // dependents and stopInternal run
    Unloading = 6  // unloadInternal runs
};

enum DependencyType : int {
    DependencyDefault = 0, // soft: checked at start, not started with the dependent
    DependencyHard = 1     // started before the dependent, stops the dependent when it stops
};

} // namespace PluginFramework

#endif
