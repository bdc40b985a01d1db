/*
 * Builds the dot text of a catalog's dependency graph and can pipe it through Graphviz's dot into
 * an SVG file. dot() names each node by the plugin's struct name without "Struct", resolves each
 * dependency through the check's providerOf, and collects host and missing interfaces as extra
 * nodes. All node lines are written before all edge lines. renderSvg runs dot as a child process
 * fed through a pipe and moves its output into place only after dot exits with status 0.
 */
#include "CPluginGraph.h"

#include "PluginDependency.h"
#include "XmlDynamicLibraryPluginProxy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace {

// A dot string; labels keep their escapes ("\\n" breaks the line).
std::string quoted(const std::string& text)
{
    // Only double quotes get a backslash; existing backslashes pass through unchanged, so a "\\n"
    // written by the caller stays dot's line break. Example: a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// A name inside a label: its own backslashes are no escapes.
std::string literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Doubling each backslash makes quoted() hand it to dot as one literal backslash: a\b
        // becomes a\\b.
        if (c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string symbolOf(const SPluginEntry& entry)
{
    std::string s = entry.pProxy->getPluginStructName();
    static const char kStruct[] = "Struct";
    // sizeof kStruct - 1 is 6, the suffix without its terminating NUL; "FooPluginStruct" becomes
    // "FooPlugin", and a name of exactly "Struct" becomes empty.
    if (s.size() >= sizeof kStruct - 1 && s.compare(s.size() - (sizeof kStruct - 1), std::string::npos, kStruct) == 0) {
        s.erase(s.size() - (sizeof kStruct - 1));
    }
    return s;
}

// The program's path along PATH, or empty.
std::string findOnPath(const char* program)
{
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t from = 0;
    // Looping while from <= size yields an empty last item after a trailing colon, and an empty
    // item means the current directory: PATH "/usr/bin:" tries /usr/bin/dot, then ./dot. An unset
    // PATH tries only ./dot.
    while (from <= dirs.size()) {
        size_t colon = dirs.find(':', from);
        if (colon == std::string::npos) {
            colon = dirs.size();
        }
        std::string dir = dirs.substr(from, colon - from);
        if (dir.empty()) {
            dir = ".";
        }
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // Only a regular file that this process may execute counts.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = colon + 1;
    }
    return std::string();
}

} // namespace

std::string CPluginGraph::dot() const
{
    const std::vector<SPluginEntry>& plugins = m_rCatalog.plugins();
    std::ostringstream nodes;
    std::ostringstream edges;
    std::vector<std::string> outside; // host and missing interfaces, in first-use order
    for (const SPluginEntry& entry : plugins) {
        const std::string id = symbolOf(entry);
        std::string label = literal(entry.pProxy->getImplementedInterface());
        label += "\\n" + std::string(entry.pProxy->getVersion().toString().c_str());
        // A negative delay means no autostart, so the node stays plain.
        const int delay = entry.pProxy->getAutostartDelay();
        nodes << "  " << quoted(id) << " [label=" << quoted(label);
        if (entry.bBundle) {
            nodes << ", shape=box3d";
        }
        if (delay >= 0) {
            nodes << ", xlabel=" << quoted("autostart " + std::to_string(delay)) << ", style=\"bold,filled\"";
        }
        nodes << "];\n";
        for (const PluginFramework::PluginDependency* dependency : entry.pProxy->getDependencies()) {
            const std::string required = dependency->getIdOrType();
            const int provider = m_rCheck.providerOf(required);
            std::string target;
            if (provider >= 0) {
                target = symbolOf(plugins[static_cast<size_t>(provider)]);
            } else {
                // The prefix tells the loop below which shape to draw; each outside interface gets
                // one node, however many plugins need it.
                target = (m_host.count(required) != 0 ? "host:" : "missing:") + required;
                bool known = false;
                for (const std::string& o : outside) {
                    known = known || o == target;
                }
                if (!known) {
                    outside.push_back(target);
                }
            }
            edges << "  " << quoted(id) << " -> " << quoted(target) << " [style="
                  << (dependency->isHardDependency() ? "solid" : "dashed");
            // A zero minimum version accepts any version, so the edge gets no label.
            if (!dependency->getMinVersion().isZero()) {
                edges << ", label=" << quoted(std::string(">= ") + dependency->getMinVersion().toString().c_str());
            }
            edges << "];\n";
        }
    }
    for (const std::string& target : outside) {
        // Every outside target carries a prefix, so the colon is always found.
        const size_t colon = target.find(':');
        const bool host = target.compare(0, colon, "host") == 0;
        const std::string iface = target.substr(colon + 1);
        nodes << "  " << quoted(target) << " [label=" << quoted(literal(iface) + (host ? "\\n(host)" : "\\n(nobody)"))
              << (host ? ", shape=ellipse, style=dashed" : ", shape=octagon, color=red, fontcolor=red") << "];\n";
    }
    std::ostringstream out;
    out << "digraph plugins {\n"
        << "  rankdir=LR;\n"
        << "  node [shape=box, fontname=\"Helvetica\", fillcolor=\"#e8f0fe\"];\n"
        << "  edge [fontname=\"Helvetica\", fontsize=10];\n"
        << nodes.str() << edges.str() << "}\n";
    return out.str();
}

bool CPluginGraph::renderSvg(const std::string& dotText, const std::string& file, std::string& why)
{
    const std::string program = findOnPath("dot");
    if (program.empty()) {
        why = "Graphviz's dot is not installed (not found along PATH); install graphviz to render the SVG, or "
              "leave out --svg for the dot text";
        return false;
    }
    // dot writes to this name beside the target, so a failed run leaves any file already at the
    // target untouched.
    const std::string partial = file + ".partial";
    int input[2];
    if (pipe(input) != 0) {
        why = std::string("no pipe: ") + strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        why = std::string("cannot start dot: ") + strerror(errno);
        close(input[0]);
        close(input[1]);
        return false;
    }
    if (pid == 0) {
        // The child reads the dot text from the pipe as its standard input and closes both pipe
        // ends; exit code 127 reports that dot could not be executed.
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        execl(program.c_str(), "dot", "-Tsvg", "-o", partial.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the read end closed here, a dot that exits early makes write fail instead of blocking
    // forever.
    close(input[0]);
    // dot may end before it read everything; the write then fails quietly.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < dotText.size()) {
        const ssize_t n = write(input[1], dotText.data() + done, dotText.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Closing the write end gives dot the end of its input; only then can it finish, so the wait
    // has to come after this.
    close(input[1]);
    signal(SIGPIPE, previous);
    int status = 0;
    // Retried after an interruption so that the exit status is not lost.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        unlink(partial.c_str());
        why = "dot could not write " + file + " (exit status " +
              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
        return false;
    }
    // rename puts the finished file in place in one step; the partial file sits in the same
    // directory, so both names are on one file system.
    if (rename(partial.c_str(), file.c_str()) != 0) {
        why = "cannot put the SVG at " + file + ": " + strerror(errno);
        unlink(partial.c_str());
        return false;
    }
    return true;
}
