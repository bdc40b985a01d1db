#ifndef CPLUGIN_GRAPH_H
#define CPLUGIN_GRAPH_H
// CPluginGraph: the dependency graph of a catalog in Graphviz's dot language.
//
// One box per plugin (named by its exported symbol, labelled with interface
// and version); autostart plugins are drawn bold and filled, with their
// delay. An arrow goes from a plugin to the plugin that offers what it
// depends on (the first registered one): solid for a hard dependency, dashed
// for a soft one, labelled with the lowest accepted version when there is
// one. Interfaces the host offers are dashed ellipses, interfaces nobody
// offers red octagons.
#include "CPluginCheck.h"

#include <string>

class CPluginGraph {
public:
    CPluginGraph(const CPluginCatalog& catalog, const CPluginCheck& check, const std::set<std::string>& host)
        : m_rCatalog(catalog), m_rCheck(check), m_host(host)
    {
    }

    std::string dot() const;

    // Renders dot text into an SVG file with Graphviz's "dot" (searched along
    // PATH). The file is written next to its final name and renamed, so a
    // failed run leaves what was there. False with the reason otherwise.
    static bool renderSvg(const std::string& dotText, const std::string& file, std::string& why);

private:
    const CPluginCatalog& m_rCatalog;
    const CPluginCheck& m_rCheck;
    std::set<std::string> m_host;
};

#endif
