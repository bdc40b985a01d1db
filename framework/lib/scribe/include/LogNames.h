#ifndef SCRIBE_LOGNAMES_H
#define SCRIBE_LOGNAMES_H
// Names of log scopes and log prefixes, made from types and source paths.
#include <string>
#include <typeinfo>

namespace scribe {

// "[" + module + class + "::" + method + "] ": the class is the demangled
// type name; the module (of the file) only when the class has no namespace;
// the method without type prefix and template parameters.
// Speech::Slot with "addValue" gives "[Speech::Slot::addValue] ".
std::string createLogPrefix(const std::type_info& type, std::string method, std::string file);

// The module of a source path: the folders after the first "framework" or
// "hmi" folder and the one after it, without "src", "include" and "source",
// each followed by "::". ".../framework/lib/evloop/CHmiDispatcher" gives
// "evloop::"; empty without such a folder or nothing after it.
std::string getHmiModuleName(std::string path);

// The demangled type name (the mangled one when demangling fails) without
// template parameters.
std::string getDemangledName(const std::type_info& type);

// Erases everything between the first "<" and the last ">", keeping both:
// "Log<QtxBackend>" becomes "Log<>", "Foo<abc" becomes "Foo<".
void removeTemplateParameters(std::string& name);

// Erases everything up to and including the last ":".
void removeTypePrefix(std::string& name);

} // namespace scribe

#endif
