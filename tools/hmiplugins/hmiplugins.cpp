// hmiplugins: the plugins of manifest directories as the plugin manager sees
// them: a list, a check of what would go wrong at start, and the dependency
// graph. Manifests are read with the plugin framework's own scanner and
// checked with its own checks (ManifestVocabulary, the proxy's library
// inspection); the framework's libraries are linked in as in the host, so a
// plugin that finds them only through the process loads as it does there.
#include "HmiToolVersion.h"
#include "CPluginCatalog.h"
#include "CPluginCheck.h"
#include "CPluginGraph.h"
#include "DynamicLibrary.h"
#include "HmiToolText.h"
#include "PluginDependency.h"
#include "XmlDynamicLibraryPluginProxy.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Printed for --help or -h, either as the first argument or among the options of a command.
const char kHelp[] =
    "Usage: hmiplugins list  [--json] [--recursive] DIR...\n"
    "       hmiplugins check [--json] [--recursive] [--host LIST] [--shared IFACE]... DIR...\n"
    "       hmiplugins graph [--recursive] [--host LIST] [--svg FILE] DIR...\n"
    "\n"
    "Reads the plugin manifests (*.xml) of each DIR as the host's plugin manager\n"
    "does; several folders in the order given, as hmihost --plugins DIR takes them.\n"
    "  list   every plugin: interface, version, exported symbol, library,\n"
    "         autostart delay, manifest and line, dependencies (--json: one object)\n"
    "  check  every problem the plugin manager would meet at start, one line each,\n"
    "         FILE:LINE: TEXT: manifests that cannot be read or are not well-formed,\n"
    "         elements the scanner skips, what the host's load prints as\n"
    "         FILE:LINE: warning: (unknown elements and attributes, values it\n"
    "         does not read as written) and FILE:LINE: error: (metadata the host\n"
    "         reads, such as unit, out of range), libraries that do not load\n"
    "         (checked with the framework's libraries loaded, as in the host),\n"
    "         factory records not exported or built by another compiler,\n"
    "         implementedInterface other than the class's interface, dependencies\n"
    "         nobody offers, versions below the required one, cycles of hard\n"
    "         dependencies, interfaces offered twice (--json: one object)\n"
    "  graph  the dependency graph in Graphviz's dot language; with --svg FILE\n"
    "         rendered into FILE by Graphviz's dot (when it is installed)\n"
    "Options:\n"
    "  --recursive     also the manifests of subdirectories\n"
    "  --host LIST     comma-separated interfaces the host registers itself\n"
    "                  (count as offered, version 1.0.0.0). Default: those of\n"
    "                  hmihost: IModHostManager, ISystemPropertyService,\n"
    "                  IHmiVariantServer, ICfgVaultService, IHmiHostUnits,\n"
    "                  IHmiDataSink, IHmiProcUnit. --host '' for none\n"
    "  --shared IFACE  IFACE is offered by several plugins on purpose (reached\n"
    "                  through a list of all of them): no problem\n"
    "Exit codes: 0 fine, 1 problems found (check) or the SVG was not written,\n"
    "2 bad arguments or DIR cannot be read.\n";

// Splits at commas and drops empty items: "A,,B," gives {A, B}, and an empty text gives an empty
// set, which is how --host '' removes every host interface.
std::set<std::string> splitList(const std::string& text)
{
    std::set<std::string> out;
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > from) {
            out.insert(text.substr(from, comma - from));
        }
        from = comma + 1;
    }
    return out;
}

std::string symbolOf(const SPluginEntry& entry)
{
    std::string s = entry.pProxy->getPluginStructName();
    // Drops a trailing "Struct" from the plugin struct name, giving the same symbol the graph
    // names its nodes by: "FooPluginStruct" becomes "FooPlugin".
    if (s.size() >= 6 && s.compare(s.size() - 6, 6, "Struct") == 0) {
        s.erase(s.size() - 6);
    }
    return s;
}

std::string libraryOf(const SPluginEntry& entry)
{
    // A proxy without a library object prints an empty library path.
    PluginFramework::DynamicLibrary* library = entry.pProxy->getLibrary();
    return library != nullptr ? library->getPath() : "";
}

void printProblem(FILE* out, const SPluginProblem& p)
{
    // A problem without a severity gets no "warning: " or "error: " prefix in the text output.
    const std::string severity = p.severity.empty() ? "" : p.severity + ": ";
    if (p.line > 0) {
        fprintf(out, "%s:%d: %s%s\n", p.file.c_str(), p.line, severity.c_str(), p.text.c_str());
    } else {
        fprintf(out, "%s: %s%s\n", p.file.c_str(), severity.c_str(), p.text.c_str());
    }
}

// {"file":...,"line":N,"severity":"warning"|"error","text":...}; problems
// without a severity of their own are errors.
std::string problemJson(const SPluginProblem& p)
{
    return "{\"file\":" + jsonString(p.file) + ",\"line\":" + std::to_string(p.line) +
           ",\"severity\":" + jsonString(p.severity.empty() ? "error" : p.severity) + ",\"text\":" +
           jsonString(p.text) + "}";
}

void listText(const CPluginCatalog& catalog)
{
    for (const SPluginEntry& entry : catalog.plugins()) {
        // A negative delay prints "no"; the string from std::to_string lives until printf returns,
        // so its c_str stays valid for the call.
        const int delay = entry.pProxy->getAutostartDelay();
        printf("%s %s symbol=%s%s autostart=%s library=%s manifest=%s:%d\n", entry.pProxy->getImplementedInterface(),
               entry.pProxy->getVersion().toString().c_str(), symbolOf(entry).c_str(), entry.bBundle ? " bundle" : "",
               delay >= 0 ? std::to_string(delay).c_str() : "no", libraryOf(entry).c_str(), entry.manifest.c_str(),
               entry.line);
        // Dependencies follow their plugin on indented lines; a minimum version is shown only when
        // it is not zero.
        for (const PluginFramework::PluginDependency* d : entry.pProxy->getDependencies()) {
            printf("  needs %s %s", d->getIdOrType(), d->isHardDependency() ? "hard" : "soft");
            if (!d->getMinVersion().isZero()) {
                printf(" >= %s", d->getMinVersion().toString().c_str());
            }
            printf("\n");
        }
    }
}

void listJson(const CPluginCatalog& catalog)
{
    // One JSON object holds the plugins with their dependencies, then the scanner's problems.
    // Unlike the text listing, minVersion is always written, zero included, and a plugin without
    // autostart gets null.
    printf("{\"plugins\":[");
    // first and firstDep put a comma before every element but the first of its array.
    bool first = true;
    for (const SPluginEntry& entry : catalog.plugins()) {
        const int delay = entry.pProxy->getAutostartDelay();
        printf("%s{\"interface\":%s,\"symbol\":%s,\"bundle\":%s,\"version\":%s,\"library\":%s,\"manifest\":%s,"
               "\"line\":%d,\"autostart\":%s,\"dependencies\":[",
               first ? "" : ",", jsonString(entry.pProxy->getImplementedInterface()).c_str(),
               jsonString(symbolOf(entry)).c_str(), entry.bBundle ? "true" : "false",
               jsonString(entry.pProxy->getVersion().toString().c_str()).c_str(), jsonString(libraryOf(entry)).c_str(),
               jsonString(entry.manifest).c_str(), entry.line, delay >= 0 ? std::to_string(delay).c_str() : "null");
        first = false;
        bool firstDep = true;
        for (const PluginFramework::PluginDependency* d : entry.pProxy->getDependencies()) {
            printf("%s{\"interface\":%s,\"type\":\"%s\",\"minVersion\":%s}", firstDep ? "" : ",",
                   jsonString(d->getIdOrType()).c_str(), d->isHardDependency() ? "hard" : "soft",
                   jsonString(d->getMinVersion().toString().c_str()).c_str());
            firstDep = false;
        }
        printf("]}");
    }
    printf("],\"problems\":[");
    first = true;
    for (const SPluginProblem& p : catalog.problems()) {
        printf("%s%s", first ? "" : ",", problemJson(p).c_str());
        first = false;
    }
    printf("]}\n");
}

int usage(const char* why)
{
    fprintf(stderr, "hmiplugins: %s (see --help)\n", why);
    // Exit code 2 marks bad arguments, as the help text states.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // A version request is answered before anything else, whatever command follows.
    if (hmiToolAnswersVersion(argc, argv, "hmiplugins")) {
        return 0;
    }
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 2) {
        return usage("a command is needed");
    }
    const std::string command = argv[1];
    if (command != "list" && command != "check" && command != "graph") {
        return usage(("unknown command " + command).c_str());
    }
    bool json = false;
    bool recursive = false;
    std::string svg;
    std::vector<std::string> directories;
    std::set<std::string> host = CPluginCheck::defaultHostInterfaces();
    std::set<std::string> shared;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value matches only when a value follows; otherwise, or when the
        // option does not belong to the command, it falls through to "bad argument".
        const bool hasValue = i + 1 < argc;
        if (a == "--json" && command != "graph") {
            json = true;
        } else if (a == "--recursive") {
            recursive = true;
        } else if (a == "--host" && hasValue && command != "list") {
            // The last --host wins and replaces the defaults rather than adding to them.
            host = splitList(argv[++i]);
        } else if (a == "--shared" && hasValue && command == "check") {
            shared.insert(argv[++i]);
        } else if (a == "--svg" && hasValue && command == "graph" && argv[i + 1][0] != '\0') {
            svg = argv[++i];
        } else if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-') {
            directories.push_back(a);
        } else {
            return usage(("bad argument " + a).c_str());
        }
    }
    if (directories.empty()) {
        return usage("the plugin directory is missing");
    }

    CPluginCatalog catalog;
    std::string why;
    // Each scan adds to the same catalog after the earlier ones, so providerOf prefers plugins of
    // earlier directories; the first unreadable directory ends the run with code 2.
    for (const std::string& directory : directories) {
        if (!catalog.scan(directory, recursive, why)) {
            fprintf(stderr, "hmiplugins: %s\n", why.c_str());
            return 2;
        }
    }
    if (command == "list") {
        if (json) {
            listJson(catalog);
        } else {
            listText(catalog);
            for (const SPluginProblem& p : catalog.problems()) {
                printProblem(stderr, p);
            }
        }
        // list exits 0 even when the scanner reported problems; in text mode those go to stderr,
        // so stdout holds only the listing.
        return 0;
    }
    // Built for graph as well, whose edges use its providerOf; for graph, shared stays empty,
    // since --shared is accepted only with check.
    CPluginCheck check(catalog, host, shared);
    if (command == "check") {
        const std::vector<SPluginProblem> problems = check.run();
        if (json) {
            printf("{\"plugins\":%zu,\"manifests\":%zu,\"problems\":[", catalog.plugins().size(),
                   catalog.manifests().size());
            for (size_t i = 0; i < problems.size(); ++i) {
                printf("%s%s", i == 0 ? "" : ",", problemJson(problems[i]).c_str());
            }
            printf("]}\n");
            // Exit code 1 as soon as any problem was found, warnings included.
            return problems.empty() ? 0 : 1;
        }
        for (const SPluginProblem& p : problems) {
            printProblem(stdout, p);
        }
        printf("%zu plugins in %zu manifests, %zu problems\n", catalog.plugins().size(), catalog.manifests().size(),
               problems.size());
        return problems.empty() ? 0 : 1;
    }
    const std::string text = CPluginGraph(catalog, check, host).dot();
    if (svg.empty()) {
        fputs(text.c_str(), stdout);
        return 0;
    }
    // Failing to write the SVG exits with 1, not 2, as the help text lists it.
    if (!CPluginGraph::renderSvg(text, svg, why)) {
        fprintf(stderr, "hmiplugins: %s\n", why.c_str());
        return 1;
    }
    printf("hmiplugins: graph of %zu plugins written to %s\n", catalog.plugins().size(), svg.c_str());
    return 0;
}
