/*
 * Turns a scanned catalog into the problems the plugin manager would meet at start. run copies the
 * catalog's own problems, then, for each entry in catalog order, has the proxy inspect its library
 * and weighs each dependency against the entry that providerOf finds first, or against the host's
 * interfaces. It ends with interfaces offered twice and with cycles of hard dependencies. Every
 * check only reads the catalog and appends to one output vector, so the order of the calls in run
 * is the order of the report.
 */
#include "CPluginCheck.h"

#include "PluginDependency.h"
#include "StaticClassProxy.h"
#include "XmlDynamicLibraryPluginProxy.h"

#include <cstring>
#include <functional>
#include <map>

using PluginFramework::PluginDependency;

namespace {

// Version every host interface counts as offered in when a dependency asks for a minimum.
const char kHostVersion[] = "1.0.0.0";

// Points at another entry in a problem text, as "manifest:line".
std::string where(const SPluginEntry& entry)
{
    return entry.manifest + ":" + std::to_string(entry.line);
}

std::string nameOf(const SPluginEntry& entry)
{
    // An entry without an implemented interface is named by its plugin struct instead, so every
    // problem text has a name.
    const char* iface = entry.pProxy->getImplementedInterface();
    return iface != nullptr && *iface != '\0' ? iface : entry.pProxy->getPluginStructName();
}

int dependencyLine(const SPluginEntry& entry, const std::string& iface)
{
    auto it = entry.dependencyLines.find(iface);
    // A bundle's plugins depend on the bundle without an element of their own.
    return it != entry.dependencyLines.end() ? it->second : entry.line;
}

} // namespace

std::set<std::string> CPluginCheck::defaultHostInterfaces()
{
    return {"IModHostManager", "ISystemPropertyService", "IHmiVariantServer", "ICfgVaultService",
            "IHmiHostUnits",   "IHmiDataSink",           "IHmiProcUnit"};
}

CPluginCheck::CPluginCheck(const CPluginCatalog& catalog, const std::set<std::string>& hostInterfaces,
                           const std::set<std::string>& sharedInterfaces)
    : m_rCatalog(catalog), m_hostInterfaces(hostInterfaces), m_sharedInterfaces(sharedInterfaces)
{
}

// Linear search in catalog order, so when two entries offer one interface the lower index wins, as
// the manager's lookup by name does; a host interface gives -1.
int CPluginCheck::providerOf(const std::string& iface) const
{
    const std::vector<SPluginEntry>& plugins = m_rCatalog.plugins();
    for (size_t i = 0; i < plugins.size(); ++i) {
        if (iface == plugins[i].pProxy->getImplementedInterface()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::vector<SPluginProblem> CPluginCheck::run() const
{
    // The scanner's problems lead the report; each check below only appends.
    std::vector<SPluginProblem> out = m_rCatalog.problems();
    for (const SPluginEntry& entry : m_rCatalog.plugins()) {
        checkLibrary(entry, out);
        checkDependencies(entry, out);
    }
    checkDuplicates(out);
    checkCycles(out);
    return out;
}

void CPluginCheck::checkLibrary(const SPluginEntry& entry, std::vector<SPluginProblem>& out) const
{
    // The library opened and checked as the proxy's load does, with the
    // load's words; nothing is created.
    CHmiStringA reason;
    CHmiStringA mismatch;
    // Both strings come back empty when the library opens and its factory record matches; each
    // non-empty one becomes its own problem at the entry's line.
    entry.pProxy->inspectLibrary(reason, mismatch);
    if (!reason.isEmpty()) {
        out.push_back(SPluginProblem{entry.manifest, entry.line, entry.pProxy->describeLoadFailure(reason.c_str()).str(),
                                     ""});
    }
    if (!mismatch.isEmpty()) {
        out.push_back(SPluginProblem{entry.manifest, entry.line, mismatch.str(), ""});
    }
}

void CPluginCheck::checkDependencies(const SPluginEntry& entry, std::vector<SPluginProblem>& out) const
{
    // The reasons in the words the host uses for a plugin that did not start
    // (PluginDependency::describeUnmet), after the plugin's name.
    static int s_hostInstance = 0;
    const std::string name = nameOf(entry);
    for (const PluginDependency* dependency : entry.pProxy->getDependencies()) {
        const std::string required = dependency->getIdOrType();
        const int line = dependencyLine(entry, required);
        const int provider = providerOf(required);
        const std::string kind = dependency->isHardDependency() ? "hard" : "soft";
        // Three cases: nobody offers the interface (no catalog entry, not the host's), so
        // describeUnmet gets no proxy and the text names the dependency kind; a catalog entry
        // offers it, so it is weighed against that entry's proxy; otherwise only the host offers
        // it. A catalog entry is preferred when the host also registers the interface.
        if (provider < 0 && m_hostInterfaces.count(required) == 0) {
            out.push_back(SPluginProblem{entry.manifest, line,
                                         "plugin " + name + ": " + dependency->describeUnmet(nullptr).str() + " (" +
                                             kind + " dependency)",
                                         ""});
        } else if (provider >= 0) {
            const SPluginEntry& offered = m_rCatalog.plugins()[static_cast<size_t>(provider)];
            // An empty text means the offered plugin satisfies the dependency, its version
            // included.
            const CHmiStringA unmet = dependency->describeUnmet(offered.pProxy);
            if (!unmet.isEmpty()) {
                out.push_back(SPluginProblem{entry.manifest, line,
                                             "plugin " + name + ": " + unmet.str() + " (at " + where(offered) + ")",
                                             ""});
            }
        } else {
            PluginFramework::StaticClassProxy host(required.c_str(), &s_hostInstance, kHostVersion);
            const CHmiStringA unmet = dependency->describeUnmet(&host);
            if (!unmet.isEmpty()) {
                out.push_back(
                    SPluginProblem{entry.manifest, line, "plugin " + name + ": " + unmet.str() + " (by the host)", ""});
            }
        }
    }
}

void CPluginCheck::checkDuplicates(std::vector<SPluginProblem>& out) const
{
    const std::vector<SPluginEntry>& plugins = m_rCatalog.plugins();
    for (size_t i = 0; i < plugins.size(); ++i) {
        const std::string iface = plugins[i].pProxy->getImplementedInterface();
        // Interfaces named with --shared are meant to have several providers and are skipped
        // entirely, the host test included.
        if (m_sharedInterfaces.count(iface) != 0) {
            continue;
        }
        const int first = providerOf(iface);
        // Only later entries are reported, each pointing at the first: with entries 0 and 2
        // offering IFoo, entry 2 gets "first at" entry 0's manifest and line, while entry 0 goes
        // on to the host test.
        if (first >= 0 && static_cast<size_t>(first) != i) {
            out.push_back(SPluginProblem{plugins[i].manifest, plugins[i].line,
                                         "interface " + iface + " is offered again (first at " +
                                             where(plugins[static_cast<size_t>(first)]) +
                                             "); a lookup by name only ever finds the first", ""});
        } else if (m_hostInterfaces.count(iface) != 0) {
            out.push_back(SPluginProblem{plugins[i].manifest, plugins[i].line,
                                         "interface " + iface +
                                             " is offered by the host already; a lookup by name finds the host's", ""});
        }
    }
}

void CPluginCheck::checkCycles(std::vector<SPluginProblem>& out) const
{
    // A start runs the starts of its hard dependencies first, so a cycle of
    // hard dependencies fails every plugin on it. Each cycle is named once,
    // from the first of its plugins in manifest order.
    const std::vector<SPluginEntry>& plugins = m_rCatalog.plugins();
    const size_t n = plugins.size();
    std::vector<std::vector<size_t>> edges(n);
    // One edge i -> p for each hard dependency of entry i that catalog entry p offers; soft
    // dependencies and host or missing interfaces cannot hold up a start, so they add no edge.
    for (size_t i = 0; i < n; ++i) {
        for (const PluginDependency* dependency : plugins[i].pProxy->getDependencies()) {
            const int provider = providerOf(dependency->getIdOrType());
            if (dependency->isHardDependency() && provider >= 0) {
                edges[i].push_back(static_cast<size_t>(provider));
            }
        }
    }
    // Tarjan's strongly connected components, iteratively (no recursion depth
    // bound by the number of plugins).
    std::vector<int> index(n, -1), low(n, 0), component(n, -1);
    std::vector<bool> onStack(n, false);
    std::vector<size_t> stack;
    int counter = 0;
    int components = 0;
    for (size_t root = 0; root < n; ++root) {
        if (index[root] >= 0) {
            continue;
        }
        // Each work item is a vertex and the index of its next outgoing edge, taking the place of
        // a recursive call's frame.
        std::vector<std::pair<size_t, size_t>> work{{root, 0}};
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!work.empty()) {
            const size_t v = work.back().first;
            // next refers into work's last element; it is incremented before work.push_back may
            // move the vector and is not used after that.
            size_t& next = work.back().second;
            if (next < edges[v].size()) {
                const size_t w = edges[v][next++];
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    work.push_back({w, 0});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // v roots a component when nothing reached from it led back to a vertex of smaller
            // index still on the stack; everything above v on the stack, v included, forms that
            // component.
            if (low[v] == index[v]) {
                size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component[w] = components;
                } while (w != v);
                ++components;
            }
            work.pop_back();
            if (!work.empty()) {
                // Carries the child's low up to its parent, as returning from a recursive call
                // would.
                low[work.back().first] = std::min(low[work.back().first], low[v]);
            }
        }
    }
    // Every vertex gets a component, lone plugins too; a component is marked only once a cycle has
    // been printed for it.
    std::vector<bool> reported(static_cast<size_t>(components), false);
    for (size_t i = 0; i < n; ++i) {
        const int c = component[i];
        if (reported[static_cast<size_t>(c)]) {
            continue;
        }
        // One cycle through i inside its component: breadth-first back to i.
        std::vector<int> parent(n, -1);
        std::vector<size_t> queue{i};
        bool found = false;
        size_t last = i;
        for (size_t q = 0; q < queue.size() && !found; ++q) {
            const size_t v = queue[q];
            for (size_t w : edges[v]) {
                if (component[w] != c) {
                    continue;
                }
                if (w == i) {
                    last = v;
                    found = true;
                    break;
                }
                if (parent[w] < 0 && w != i) {
                    parent[w] = static_cast<int>(v);
                    queue.push_back(w);
                }
            }
        }
        if (!found) {
            continue;
        }
        reported[static_cast<size_t>(c)] = true;
        std::vector<size_t> path;
        // Walks the parents back from the last plugin before i. Example: edges 0->1, 1->2, 2->0
        // give parent[1]=0, parent[2]=1, last=2; path is [2, 1], reversed below into "A -> B -> C
        // -> A" for plugins A, B, C.
        for (size_t v = last; v != i; v = static_cast<size_t>(parent[v])) {
            path.push_back(v);
        }
        std::string text = "cycle of hard dependencies: " + nameOf(plugins[i]);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            text += " -> " + nameOf(plugins[*it]);
        }
        text += " -> " + nameOf(plugins[i]) + "; none of them can start (circular dependency)";
        out.push_back(SPluginProblem{plugins[i].manifest, plugins[i].line, text, ""});
    }
}
