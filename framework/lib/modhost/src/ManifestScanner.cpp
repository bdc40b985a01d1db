#include "ManifestScanner.h"

#include "XmlScanner.h"

#include <boost/filesystem.hpp>

#include <string>

namespace fs = boost::filesystem;

namespace PluginFramework {

bool ManifestScanner::visit(const char* szPath, bool& stepInto)
{
    stepInto = false;
    if (szPath == nullptr) {
        return true;
    }
    boost::system::error_code ec;
    const fs::path path(szPath);
    if (fs::is_directory(path, ec)) {
        stepInto = m_bRecursive;
        return true;
    }
    // A manifest: the text after the last dot of the file name is exactly "xml".
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot + 1, std::string::npos, "xml") == 0) {
        XmlScanner(szPath, m_proxies, m_pReport).scan();
    }
    return true;
}

} // namespace PluginFramework
