/*
 * Turns a type_info and a source path into readable names. It demangles the type and empties its
 * template arguments, and it takes a module prefix from the folders that follow the first
 * "framework" or "hmi" folder. createLogPrefix joins these into a bracketed line prefix, and adds
 * the module only when the class name has no namespace.
 */
#include "LogNames.h"

#include "QTX_os.h"

#include <boost/filesystem/path.hpp>

#include <cstdlib>

namespace scribe {

// Walks the parent folders and skips the one right after the first "framework" or "hmi". It joins
// the rest with "::" and drops src, include and source. For example,
// /x/framework/lib/a/include/b/c skips "lib", drops "include", leaves out the file "c" and gives
// "a::b::".
std::string getHmiModuleName(std::string path)
{
    const boost::filesystem::path folder = boost::filesystem::path(path).parent_path();
    std::string module;
    int skip = -1; // components still to skip after "framework"/"hmi"; -1 before it
    for (const boost::filesystem::path& part : folder) {
        const std::string name = part.string();
        if (skip < 0) {
            if (name == "framework" || name == "hmi") {
                skip = 1;
            }
            continue;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        if (name == "src" || name == "include" || name == "source" || name == "/" || name == "." || name.empty()) {
            continue;
        }
        module += name;
        module += "::";
    }
    return module;
}

std::string getDemangledName(const std::type_info& type)
{
    const char* mangled = type.name();
    // Types local to one library carry a leading '*' that is not part of the
    // mangled name.
    if (*mangled == '*') {
        ++mangled;
    }
    std::string name;
    if (char* demangled = QTX_demangle(mangled)) {
        name = demangled;
        std::free(demangled);
    } else {
        name = mangled;
    }
    removeTemplateParameters(name);
    return name;
}

void removeTemplateParameters(std::string& name)
{
    const std::string::size_type first = name.find('<');
    if (first == std::string::npos) {
        return;
    }
    const std::string::size_type last = name.rfind('>');
    // With no '>' after the first '<', everything after the '<' goes: "Foo<abc" becomes "Foo<" and
    // "a>b<c" becomes "a>b<".
    if (last == std::string::npos || last < first) {
        name.erase(first + 1);
        return;
    }
    // Keeps both brackets and drops what lies between the first '<' and the last '>':
    // "A<B<C>>::f<int>" becomes "A<>", losing the text after the inner '>' too.
    name.erase(first + 1, last - first - 1);
}

void removeTypePrefix(std::string& name)
{
    // Keeps only what follows the last ':', so "Speech::Slot::addValue" becomes "addValue".
    const std::string::size_type colon = name.rfind(':');
    if (colon != std::string::npos) {
        name.erase(0, colon + 1);
    }
}

std::string createLogPrefix(const std::type_info& type, std::string method, std::string file)
{
    const std::string className = getDemangledName(type);
    // The file's module is used only for a class without a namespace. The method is cut to its
    // last name part and its template arguments are emptied, so "Speech::SDC_Params::set<int>"
    // becomes "set<>".
    const std::string module =
        className.find("::") == std::string::npos ? getHmiModuleName(file) : std::string();
    removeTypePrefix(method);
    removeTemplateParameters(method);
    return "[" + module + className + "::" + method + "] ";
}

} // namespace scribe
