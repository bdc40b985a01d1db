// CQtxAgent: trace tool commands from standard input, the control socket
// and --cmd.
#include "CQtxAgent.h"
#include "CQtxAgentParts.h"

#include "CQtxOutputLine.h"
#include "QTX_protocol.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

using qtxagent_parts::now;

namespace {

// The largest data a call command carries.
const size_t kMaxCallData = 240;

// Hex digits in pairs; blanks and ':' between them are ignored.
bool parseHexData(const std::string& text, std::vector<unsigned char>& rOut)
{
    std::string digits;
    for (char ch : text) {
        if (!std::isspace(static_cast<unsigned char>(ch)) && ch != ':') {
            digits += ch;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (*end != 0) {
            return false;
        }
        rOut.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

// The scope name a "level" command names, or empty when it is another
// command or names its scope by id.
std::string levelScopeName(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (!words.empty() && words[0][0] == '@') {
        words.erase(words.begin());
    }
    if (words.size() != 3 || words[0] != "level") {
        return "";
    }
    char* end = nullptr;
    std::strtoull(words[1].c_str(), &end, 0);
    return *end == 0 ? "" : words[1];
}

}  // namespace

bool CQtxAgent::anyClientKnows(const std::string& line, const std::string& scope) const
{
    std::string target;
    if (!line.empty()) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (!first.empty() && first[0] == '@') {
            target = first.substr(1);
        }
    }
    for (const auto& entry : m_clients) {
        const CQtxClient& c = *entry.second;
        if (c.isOpen() && c.isRegistered() && (target.empty() || c.getName() == target) && c.knowsName(scope)) {
            return true;
        }
    }
    return false;
}

// Runs the start commands in order. A level command on a scope name that no
// client knows yet waits (the names are asked again every few hundred
// milliseconds: a plugin's scope appears when its library is loaded and may
// stay quiet), at most the wait time; then it is reported and skipped.
void CQtxAgent::runStartCommands()
{
    while (m_bStartCommandsRun && !m_startCommands.empty()) {
        const std::string line = m_startCommands.front();
        const std::string scope = levelScopeName(line);
        if (!scope.empty() && !anyClientKnows(line, scope)) {
            if (!m_bHeadWaiting) {
                m_bHeadWaiting = true;
                m_headDeadline = now() + std::chrono::seconds(m_nWaitSeconds);
            }
            if (now() < m_headDeadline) {
                refreshNames();
                return;
            }
            CQtxOutputLine("error").add("scope", scope)
                .add("text", "--cmd '" + line + "': no client has a scope " + scope + " after " +
                                 std::to_string(m_nWaitSeconds) + " s; not run")
                .print(m_bJson);
        } else {
            command(line);
        }
        m_bHeadWaiting = false;
        m_startCommands.pop_front();
    }
}

// Asks every client for its scope list again, quietly, to learn names of
// scopes registered since; at most every 250 ms.
void CQtxAgent::refreshNames()
{
    if (now() < m_nextNameRefresh) {
        return;
    }
    m_nextNameRefresh = now() + std::chrono::milliseconds(250);
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (c.isOpen() && c.isRegistered()) {
            CQtxClient::SRequest r;
            r.eWhat = CQtxClient::eReqNames;
            r.bQuiet = true;
            request(c, QTX_MSG_QUERY_SCOPES, r);
        }
    }
}

void CQtxAgent::command(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty() || words[0][0] == '#') {
        return;
    }
    std::string target;
    if (words[0][0] == '@') {
        target = words[0].substr(1);
        words.erase(words.begin());
        if (words.empty()) {
            return;
        }
    }
    const std::string& cmd = words[0];
    auto usage = [this](const char* usageText) { CQtxOutputLine("usage").add("text", usageText).print(m_bJson); };
    if (cmd == "help") {
        std::fputs(getHelpText(), stdout);
        std::fflush(stdout);
        return;
    }
    if (cmd == "quit") {
        m_bQuitting = true;
        m_quitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        return;
    }
    int nSent = 0;
    for (auto& entry : m_clients) {
        CQtxClient& c = *entry.second;
        if (!c.isOpen() || !c.isRegistered() || (!target.empty() && c.getName() != target)) {
            continue;
        }
        ++nSent;
        if (cmd == "clients") {
            CQtxOutputLine("client").add("process", c.getName()).num("client", c.getNumber()).print(m_bJson);
        } else if (cmd == "scopes" || cmd == "callbacks") {
            CQtxClient::SRequest r;
            r.eWhat = cmd == "scopes" ? CQtxClient::eReqListScopes : CQtxClient::eReqListCallbacks;
            request(c, cmd == "scopes" ? QTX_MSG_QUERY_SCOPES : QTX_MSG_QUERY_CALLBACKS, r);
        } else if (cmd == "level" && words.size() == 3) {
            char* end = nullptr;
            const unsigned long level = std::strtoul(words[2].c_str(), &end, 0);
            if (*end != 0 || level > 0xFF) {
                return usage("level SCOPE LEVEL");
            }
            setScopeLevel(c, c.resolveEntry(words[1]), uint8_t(level));
        } else if (cmd == "silence" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
            CQtxMessage m(QTX_MSG_SILENCE, QTX_KIND_COMMAND);
            m.addByte(words[1] == "on" ? 1 : 0);
            send(c, m);
        } else if (cmd == "persist") {
            CQtxClient::SRequest r;
            r.eWhat = CQtxClient::eReqPersist;
            request(c, QTX_MSG_MAKE_PERSISTENT, r);
        } else if (cmd == "call" && (words.size() == 4 || words.size() == 5)) {
            std::vector<unsigned char> data;
            if ((words.size() == 5 && !parseHexData(words[4], data)) || data.size() > kMaxCallData) {
                return usage("call CALLBACK ARG1 ARG2 [HEX]");
            }
            CQtxMessage rest;
            rest.addUInt32(c.resolveEntry(words[1]));
            rest.addUInt32(uint32_t(std::strtol(words[2].c_str(), nullptr, 0)));
            rest.addUInt32(uint32_t(std::strtol(words[3].c_str(), nullptr, 0)));
            rest.addUInt16(uint16_t(data.size()));
            rest.addBytes(data.data(), data.size());
            CQtxClient::SRequest r;
            r.eWhat = CQtxClient::eReqCall;
            request(c, QTX_MSG_CALLBACK, r, rest);
        } else {
            return usage("unknown command; type help");
        }
    }
    if (nSent == 0 && cmd != "clients") {
        CQtxOutputLine("usage").add("text", target.empty() ? "no client connected" : "no client " + target)
            .print(m_bJson);
    }
}

// A command from the control socket: the lines it printed at once; refused
// when it printed its usage (unknown, malformed, no client to take it).
bool CQtxAgent::controlCommand(const std::string& line, std::vector<std::string>& rLines, std::string& rWhy)
{
    CQtxOutputLine::setCapture(&rLines);
    command(line);
    CQtxOutputLine::setCapture(nullptr);
    for (const std::string& printed : rLines) {
        if (printed.compare(0, 6, "usage ") == 0) {
            rWhy = printed.substr(printed.find_first_not_of(' ', 6));
            return false;
        }
    }
    return true;
}

// The console pages' commands, each answered to its page: the lines it
// printed at once; later lines (acknowledgements, lists) reach every page.
void CQtxAgent::runConsoleCommands()
{
    for (const CQtxConsole::SCommand& cmd : m_pConsole->takeCommands()) {
        std::vector<std::string> lines;
        std::string why;
        const bool bOk = controlCommand(cmd.line, lines, why);
        m_pConsole->answer(cmd, bOk, lines, why);
    }
}

void CQtxAgent::readStdin()
{
    char buf[1024];
    const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
    if (r < 0 && errno == EINTR) {
        return;
    }
    if (r <= 0) {
        m_bStdinOpen = false;  // keep serving: commands may still come from --cmd
        return;
    }
    m_stdinBuffer.append(buf, size_t(r));
    size_t nl;
    while ((nl = m_stdinBuffer.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuffer.substr(0, nl);
        m_stdinBuffer.erase(0, nl + 1);
        command(line);
    }
}
