#ifndef MODHOST_INTERFACE_NAME_H
#define MODHOST_INTERFACE_NAME_H
// The interface name of a type: the text of the type's name as written in
// code, with its namespaces, e.g. "IHmiVariantServer" or
// "modhost::IModHostBundle". Plugins are filed and looked up under it.
//
//   const char* name = modhost::TInterfaceName<IHmiVariantServer>::get();
//
// The text is made once per type and library (from the type's run-time type
// name) and lives until the program ends.
#include "HmiPlatform.h"

#include <string>
#include <typeinfo>

namespace modhost {

template <typename I>
struct TInterfaceName {
    static const char* get()
    {
        static const std::string s_name(hmi_demangle(typeid(I).name()));
        return s_name.c_str();
    }
};

} // namespace modhost

#endif
