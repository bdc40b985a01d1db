#ifndef CPLUGIN_CHECK_H
#define CPLUGIN_CHECK_H
// CPluginCheck: what the plugin manager would run into when the host starts
// the plugins of a catalog: libraries that do not load, factory records that
// are missing or come from another compiler, dependencies nobody offers or
// offers in too low a version, cycles of hard dependencies, and interfaces
// offered twice (a lookup by name only ever finds the first).
//
// Interfaces the host registers itself (its services and units) count as
// offered, in version 1.0.0.0.
#include "CPluginCatalog.h"

#include <set>
#include <string>
#include <vector>

class CPluginCheck {
public:
    // The interfaces the example host registers before it loads plugins.
    static std::set<std::string> defaultHostInterfaces();

    CPluginCheck(const CPluginCatalog& catalog, const std::set<std::string>& hostInterfaces,
                 const std::set<std::string>& sharedInterfaces);

    // The scanner's problems first, then those of the checks, each group in
    // manifest order.
    std::vector<SPluginProblem> run() const;

    // The entry the manager hands out for an interface (the first registered),
    // or -1; host interfaces are not entries.
    int providerOf(const std::string& iface) const;

private:
    void checkLibrary(const SPluginEntry& entry, std::vector<SPluginProblem>& out) const;
    void checkDependencies(const SPluginEntry& entry, std::vector<SPluginProblem>& out) const;
    void checkCycles(std::vector<SPluginProblem>& out) const;
    void checkDuplicates(std::vector<SPluginProblem>& out) const;

    const CPluginCatalog& m_rCatalog;
    std::set<std::string> m_hostInterfaces;
    std::set<std::string> m_sharedInterfaces;
};

#endif
