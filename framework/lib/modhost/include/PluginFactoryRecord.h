#ifndef PLUGINFRAMEWORK_PLUGIN_FACTORY_RECORD_H
#define PLUGINFRAMEWORK_PLUGIN_FACTORY_RECORD_H
// The factory record a plugin library exports, and the one line that exports
// it for a class.
//
// A plugin library exports, under the manifest's exportedSymbolName followed
// by "Struct", a record of three words: create, destroy and the compiler
// identification text of the build. The loader refuses a record whose
// compiler text differs from its own (MODHOST_COMPILER_ID): plugin and host
// must come from the same compiler release.
//
// Writing a plugin library:
//
//   #include "PluginFactoryRecord.h"
//   class CMyService : public IMyService, public PluginFramework::IPlugin { ... };
//   MODHOST_EXPORT_PLUGIN(MyService, CMyService, IMyService)
//
// exports "MyServiceStruct"; the manifest names it with
// <Plugin exportedSymbolName="MyService" implementedInterface="IMyService" .../>.
// The instance handed to users is the object converted to the third argument
// (the interface users cast the plugin pointer to; it may be the class itself).
#include "IPlugin.h"

#include <typeinfo>

namespace PluginFramework {

struct SPluginFactoryRecord {
    // Makes the plugin: the instance for users, the IPlugin that is started
    // and stopped, and a handle for destroy. All three must be set.
    void (*create)(void** instance, IPlugin** plugin, void** handle);
    // Destroys what create made.
    void (*destroy)(void* handle);
    // NUL-terminated compiler identification (MODHOST_COMPILER_ID).
    const char* compiler;
};

} // namespace PluginFramework

#define MODHOST_STRINGIFY2(x) #x
#define MODHOST_STRINGIFY(x) MODHOST_STRINGIFY2(x)

// This build's compiler identification, from the compiler's version macros,
// e.g. "GCC, Version 12.2.0" or "Clang, Version 14.0.6".
#if defined(__clang__)
#define MODHOST_COMPILER_ID                                                                      \
    "Clang, Version " MODHOST_STRINGIFY(__clang_major__) "." MODHOST_STRINGIFY(__clang_minor__) "." \
        MODHOST_STRINGIFY(__clang_patchlevel__)
#elif defined(__GNUC__)
#define MODHOST_COMPILER_ID                                                                      \
    "GCC, Version " MODHOST_STRINGIFY(__GNUC__) "." MODHOST_STRINGIFY(__GNUC_MINOR__) "."         \
        MODHOST_STRINGIFY(__GNUC_PATCHLEVEL__)
#else
#error "unknown compiler: define its identification text for plugin factory records"
#endif

// Beside the record, "<Symbol>InterfaceType" returns the run-time type name
// of Interface, from which the code's interface name comes
// (modhost::TInterfaceName<Interface>). The loader reports a plugin whose
// manifest names another implementedInterface: it is registered where
// neither modhost::get<Interface>() nor its own metadata lookups look.
// Libraries without this function are not checked.
typedef const char* (*MODHOST_INTERFACE_TYPE_FN)();
#define MODHOST_INTERFACE_TYPE_SUFFIX "InterfaceType"

// Exports the factory record "<Symbol>Struct" for class Class (users receive
// the instance as Interface*) and "<Symbol>InterfaceType".
#define MODHOST_EXPORT_PLUGIN(Symbol, Class, Interface)                                          \
    MODHOST_EXPORT_INTERFACE_TYPE(Symbol, Interface)                                              \
    MODHOST_EXPORT_FACTORY_RECORD(Symbol, Class, Interface)

// The two parts of MODHOST_EXPORT_PLUGIN. A library that files one class
// under several interface names on purpose exports the record alone.
#define MODHOST_EXPORT_INTERFACE_TYPE(Symbol, Interface)                                          \
    extern "C" __attribute__((visibility("default"))) const char* Symbol##InterfaceType();        \
    const char* Symbol##InterfaceType() { return typeid(Interface).name(); }

#define MODHOST_EXPORT_FACTORY_RECORD(Symbol, Class, Interface)                                  \
    extern "C" __attribute__((visibility("default"))) const ::PluginFramework::SPluginFactoryRecord \
        Symbol##Struct;                                                                           \
    const ::PluginFramework::SPluginFactoryRecord Symbol##Struct = {                              \
        [](void** instance, ::PluginFramework::IPlugin** plugin, void** handle) {                 \
            Class* object = new Class();                                                          \
            *instance = static_cast<void*>(static_cast<Interface*>(object));                      \
            *plugin = static_cast<::PluginFramework::IPlugin*>(object);                           \
            *handle = static_cast<void*>(object);                                                 \
        },                                                                                        \
        [](void* handle) { delete static_cast<Class*>(handle); },                                 \
        MODHOST_COMPILER_ID};

#endif
