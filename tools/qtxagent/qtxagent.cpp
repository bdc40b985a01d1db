// qtxagent: stands in for the trace agent on a Linux development machine and
// is the trace tool on top of it. Listens on a Unix socket, serves any number
// of trace clients, prints their events decoded and sends them commands.
#include "QTX_protocol.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kHelp[] =
    "Usage: qtxagent [--socket PATH] [--json] [--cmd COMMAND]... [--help]\n"
    "\n"
    "Stands in for the trace agent and shows the trace of every connected client.\n"
    "\n"
    "Options:\n"
    "  --socket PATH   Unix socket to listen on. Default: $QTX_AGENT_DEVICE, else\n"
    "                  /dev/KVZQTXagent. Clients find it through QTX_AGENT_DEVICE.\n"
    "  --json          one JSON object per line for every event and response\n"
    "  --cmd COMMAND   run COMMAND once the first client has registered; repeatable,\n"
    "                  run in order. Commands are also read from standard input.\n"
    "  --help          this text\n"
    "\n"
    "Commands (prefix with @NAME to address only the clients registered as NAME):\n"
    "  clients                         list connected clients\n"
    "  scopes                          list scopes with names and levels\n"
    "  callbacks                       list callbacks with their descriptions\n"
    "  level SCOPE LEVEL               set a scope's level (SCOPE: name or id)\n"
    "  silence on|off                  silence the client or lift the silence\n"
    "  persist                         make the current levels persistent\n"
    "  call CALLBACK ARG1 ARG2 [HEX]   invoke a callback with two arguments and data\n"
    "  quit                            leave (also on SIGINT or SIGTERM)\n"
    "Levels: 0x01 entry, 0x02 exit, 0x04 trace, 0x08 hex, 0x10 error, 0x20 warning,\n"
    "0x40 console copy.\n"
    "\n"
    "Channel: a client connects to the socket and first writes a registration\n"
    "record: the code 0x80040300 (4 bytes, big-endian), n = name length + 1\n"
    "(2 bytes, big-endian), the name and a 0 byte. The agent answers with a 4-byte\n"
    "big-endian status, 0 for success. After that the stream carries the trace\n"
    "protocol's messages in both directions: a header byte (type << 3 | kind), a\n"
    "payload length byte, then the payload; one write per message. A client that\n"
    "sends a malformed message or disconnects is dropped; the others are served on.\n";

volatile sig_atomic_t g_stop = 0;
int g_sigPipe[2] = {-1, -1};

void onSignal(int) {
  g_stop = 1;
  const char c = 1;
  ssize_t ignored = write(g_sigPipe[1], &c, 1);
  (void)ignored;
}

std::string jsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

std::string hexBytes(const unsigned char* p, size_t n, const char* sep = " ") {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    if (i) out += sep;
    out += b;
  }
  return out;
}

std::string hexId(uint32_t id) {
  char b[16];
  snprintf(b, sizeof b, "0x%08x", id);
  return b;
}

const char* errorText(int code) {
  switch (code) {
    case -1: return "message cannot be composed or payload too short";
    case -2: return "channel not open or output silenced";
    case -4: return "no memory";
    case -7: return "no entry with this id, or an entry of the wrong kind";
    case -8: return "not a known command";
    case -9: return "events lost: agent queue full";
    case -16: return "channel read or write failed";
    default: return "error";
  }
}

// One line of output: text columns or a JSON object built from the same fields.
class Line {
public:
  explicit Line(const char* event) { add("event", event); }
  Line& add(const std::string& key, const std::string& value) {
    fields_.push_back({key, value, true});
    return *this;
  }
  Line& num(const std::string& key, long long value) {
    fields_.push_back({key, std::to_string(value), false});
    return *this;
  }
  void print(bool json) const {
    std::string out;
    if (json) {
      out = "{";
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (i) out += ",";
        out += "\"" + fields_[i].key + "\":";
        out += fields_[i].quoted ? "\"" + jsonEscape(fields_[i].value) + "\"" : fields_[i].value;
      }
      out += "}";
    } else {
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (i) out += fields_[i].key == "text" ? "  " : " ";
        if (fields_[i].key == "event" || fields_[i].key == "process" || fields_[i].key == "text" ||
            fields_[i].key == "scope" || fields_[i].key == "kind")
          out += fields_[i].value;
        else
          out += fields_[i].key + "=" + fields_[i].value;
      }
    }
    out += "\n";
    fputs(out.c_str(), stdout);
    fflush(stdout);
  }

private:
  struct Field {
    std::string key, value;
    bool quoted;
  };
  std::vector<Field> fields_;
};

struct Message {
  int type = 0, kind = 0;
  std::vector<unsigned char> payload;
};

enum class Req { Names, ListScopes, ListCallbacks, Name, SetScope, Persist, Call };

struct Request {
  Req what = Req::Name;
  bool quiet = false;  // the tool's own lookups print nothing
  uint32_t id = 0;
  std::vector<std::pair<uint32_t, std::string>> items;  // id and level/description
  bool complete = false;
};

struct Client {
  int fd = -1;
  int number = 0;
  bool registered = false;
  std::string name;
  std::vector<unsigned char> in;
  std::map<uint32_t, std::string> names;  // resolved entry names
  std::set<uint32_t> asked;               // name lookups under way
  std::deque<Message> held;               // events waiting for a scope name
  std::map<uint8_t, Request> requests;
  std::deque<std::unique_ptr<Request>> lists;  // finished lists waiting for names
  uint8_t nextTag = 1;
};

class Agent {
public:
  Agent(std::string path, bool json, std::vector<std::string> cmds)
      : path_(std::move(path)), json_(json), startCmds_(std::move(cmds)) {}

  int run();

private:
  bool listenOn();
  void accept();
  void readClient(Client& c);
  void processInput(Client& c);
  void drop(Client& c, const std::string& reason);
  bool handleRegistration(Client& c);
  bool handleMessage(Client& c, const Message& m);
  bool handleEvent(Client& c, const Message& m);
  bool printEvent(Client& c, const Message& m);
  void flushHeld(Client& c);
  bool handleResponse(Client& c, const Message& m);
  void finishLists(Client& c);
  void send(Client& c, int type, const std::vector<unsigned char>& payload);
  uint8_t request(Client& c, int type, Request r, std::vector<unsigned char> rest = {});
  void askName(Client& c, uint32_t id);
  std::string nameOf(Client& c, uint32_t id);
  bool resolveEntry(Client& c, const std::string& token, uint32_t& id);
  void command(const std::string& line);
  void stdinData();
  size_t pendingRequests() const;

  std::string path_;
  bool json_;
  std::vector<std::string> startCmds_;
  bool startCmdsRun_ = false;
  int listen_ = -1;
  int clientCount_ = 0;
  std::map<int, std::unique_ptr<Client>> clients_;  // by fd
  std::string stdinBuf_;
  bool stdinOpen_ = true;
  bool quitting_ = false;
  time_t quitDeadline_ = 0;
};

void put32(std::vector<unsigned char>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(x >> s));
}

uint32_t get32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A 0-terminated string of the payload starting at `at`, or false.
bool getString(const Message& m, size_t at, std::string& out) {
  if (at > m.payload.size()) return false;
  const void* end = memchr(m.payload.data() + at, 0, m.payload.size() - at);
  if (!end) return false;
  out.assign(reinterpret_cast<const char*>(m.payload.data() + at),
             static_cast<const unsigned char*>(end) - (m.payload.data() + at));
  return true;
}

bool Agent::listenOn() {
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path_.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path) {
    fprintf(stderr, "qtxagent: socket path too long: %s\n", path_.c_str());
    return false;
  }
  strcpy(addr.sun_path, path_.c_str());
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_, 16) != 0) {
    fprintf(stderr, "qtxagent: cannot listen on %s: %s\n", path_.c_str(), strerror(errno));
    return false;
  }
  return true;
}

void Agent::accept() {
  const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  auto c = std::make_unique<Client>();
  c->fd = fd;
  c->number = ++clientCount_;
  clients_[fd] = std::move(c);
}

void Agent::drop(Client& c, const std::string& reason) {
  c.asked.clear();  // no more names will come: show held events with their ids
  flushHeld(c);
  Line(reason.empty() ? "disconnected" : "dropped")
      .add("process", c.name.empty() ? "#" + std::to_string(c.number) : c.name)
      .num("client", c.number)
      .add("text", reason.empty() ? "client disconnected" : reason)
      .print(json_);
  close(c.fd);
  c.fd = -1;
}

void Agent::send(Client& c, int type, const std::vector<unsigned char>& payload) {
  if (c.fd < 0) return;
  std::vector<unsigned char> m{(unsigned char)((type << 3) | QTX_KIND_COMMAND),
                               (unsigned char)payload.size()};
  m.insert(m.end(), payload.begin(), payload.end());
  size_t off = 0;
  while (off < m.size()) {
    const ssize_t w = ::send(c.fd, m.data() + off, m.size() - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{c.fd, POLLOUT, 0};
      if (poll(&p, 1, 5000) > 0) continue;
    }
    if (w <= 0) return;  // the read side notices the broken client
    off += size_t(w);
  }
}

uint8_t Agent::request(Client& c, int type, Request r, std::vector<unsigned char> rest) {
  uint8_t tag = c.nextTag;
  for (int i = 0; i < 255 && c.requests.count(tag); ++i) tag = uint8_t(tag % 255 + 1);
  c.nextTag = uint8_t(tag % 255 + 1);
  c.requests[tag] = std::move(r);
  rest.insert(rest.begin(), tag);
  send(c, type, rest);
  return tag;
}

void Agent::askName(Client& c, uint32_t id) {
  if (c.names.count(id) || c.asked.count(id)) return;
  c.asked.insert(id);
  Request r;
  r.what = Req::Name;
  r.quiet = true;
  r.id = id;
  std::vector<unsigned char> p;
  put32(p, id);
  request(c, QTX_MSG_NAME_FOR_ID, r, p);
}

std::string Agent::nameOf(Client& c, uint32_t id) {
  const auto it = c.names.find(id);
  return it != c.names.end() ? it->second : hexId(id);
}

bool Agent::handleRegistration(Client& c) {
  if (c.in.size() < 6) return true;
  const uint32_t code = get32(c.in.data());
  const size_t n = (size_t(c.in[4]) << 8) | c.in[5];
  if (code != QTX_AGENT_REGISTER_CODE || n == 0) {
    drop(c, "malformed registration");
    return false;
  }
  if (c.in.size() < 6 + n) return true;
  if (c.in[6 + n - 1] != 0) {
    drop(c, "registration name not terminated");
    return false;
  }
  c.name.assign(reinterpret_cast<const char*>(c.in.data() + 6));
  c.in.erase(c.in.begin(), c.in.begin() + long(6 + n));
  const unsigned char ok[4] = {0, 0, 0, 0};
  ::send(c.fd, ok, 4, MSG_NOSIGNAL);
  c.registered = true;
  Line("connected").add("process", c.name).num("client", c.number).print(json_);
  // Learn every entry name up front: events and level commands use them.
  Request r;
  r.what = Req::Names;
  r.quiet = true;
  request(c, QTX_MSG_QUERY_SCOPES, r);
  r.what = Req::Names;
  request(c, QTX_MSG_QUERY_CALLBACKS, r);
  if (!startCmdsRun_) {
    startCmdsRun_ = true;
    for (const std::string& cmd : startCmds_) command(cmd);
  }
  return true;
}

void Agent::readClient(Client& c) {
  unsigned char buf[4096];
  bool gone = false;
  for (;;) {
    const ssize_t r = read(c.fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) break;
    if (r <= 0) {
      gone = true;  // show what arrived before the end first
      break;
    }
    c.in.insert(c.in.end(), buf, buf + r);
  }
  processInput(c);
  if (gone && c.fd >= 0) drop(c, "");
}

void Agent::processInput(Client& c) {
  if (!c.registered && !handleRegistration(c)) return;
  if (!c.registered) return;
  size_t off = 0;
  while (c.fd >= 0 && c.in.size() - off >= 2) {
    const size_t len = c.in[off + 1];
    if (c.in.size() - off < 2 + len) break;
    Message m;
    m.type = c.in[off] >> 3;
    m.kind = c.in[off] & 7;
    m.payload.assign(c.in.begin() + long(off + 2), c.in.begin() + long(off + 2 + len));
    off += 2 + len;
    if (!handleMessage(c, m)) return;  // dropped
  }
  if (c.fd >= 0) c.in.erase(c.in.begin(), c.in.begin() + long(off));
}

bool Agent::handleMessage(Client& c, const Message& m) {
  bool ok = false;
  if (m.kind == QTX_KIND_EVENT || (m.kind == QTX_KIND_ERROR && m.type == QTX_MSG_TRACE))
    ok = handleEvent(c, m);
  else if (m.kind == QTX_KIND_RESPONSE || m.kind == QTX_KIND_ERROR)
    ok = handleResponse(c, m);
  if (!ok) {
    char why[96];
    snprintf(why, sizeof why, "malformed message: header %02x %02x",
             (unsigned)((m.type << 3) | m.kind), (unsigned)m.payload.size());
    drop(c, why);
  }
  return ok;
}

bool Agent::handleEvent(Client& c, const Message& m) {
  const size_t n = m.payload.size();
  // Validate now, print in order once the scope name is known.
  switch (m.kind == QTX_KIND_ERROR ? 0 : m.type) {
    case 0:
      if (n != 5) return false;
      break;
    case QTX_MSG_TRACE: {
      std::string text;
      if (n < 14 || !getString(m, 13, text)) return false;
      break;
    }
    case QTX_MSG_HEX:
      if (n < 14 || n != 14u + ((size_t(m.payload[12]) << 8) | m.payload[13])) return false;
      break;
    case QTX_MSG_CURRENT_TIME:
      if (n != 12) return false;
      break;
    default:
      return false;
  }
  if ((m.type == QTX_MSG_TRACE && m.kind == QTX_KIND_EVENT) || m.type == QTX_MSG_HEX)
    askName(c, get32(m.payload.data()));
  c.held.push_back(m);
  flushHeld(c);
  return true;
}

void Agent::flushHeld(Client& c) {
  while (!c.held.empty()) {
    const Message& m = c.held.front();
    const bool scoped = m.kind == QTX_KIND_EVENT && (m.type == QTX_MSG_TRACE || m.type == QTX_MSG_HEX);
    if (scoped && c.asked.count(get32(m.payload.data()))) return;  // name still under way
    printEvent(c, m);
    c.held.pop_front();
  }
}

bool Agent::printEvent(Client& c, const Message& m) {
  const unsigned char* p = m.payload.data();
  if (m.kind == QTX_KIND_ERROR) {
    Line("lost").add("process", c.name).add("text", "events were lost (client queue full)").print(json_);
    return true;
  }
  if (m.type == QTX_MSG_CURRENT_TIME) {
    const uint32_t tod = get32(p + 4), date = get32(p + 8);
    char when[64];
    snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u.%03u", date >> 16, (date >> 8) & 0xFF,
             date & 0xFF, tod / 3600000, tod / 60000 % 60, tod / 1000 % 60, tod % 1000);
    Line("time").add("process", c.name).num("clock", get32(p)).add("text", when).print(json_);
    return true;
  }
  const uint32_t id = get32(p);
  Line line(m.type == QTX_MSG_HEX ? "hex" : "trace");
  line.add("process", c.name).add("scope", nameOf(c, id)).num("id", id);
  if (m.type == QTX_MSG_HEX) {
    line.add("kind", "hex");
  } else {
    static const std::map<int, const char*> kinds = {
        {1, "entry"}, {2, "exit"}, {4, "trace"}, {16, "error"}, {32, "warning"}};
    const auto k = kinds.find(p[12]);
    line.add("kind", k != kinds.end() ? k->second : "kind" + std::to_string(p[12]));
  }
  char tid[16];
  snprintf(tid, sizeof tid, "%08x", get32(p + 4));
  line.add("thread", tid).num("timestamp", get32(p + 8));
  if (m.type == QTX_MSG_HEX)
    line.add("text", hexBytes(p + 14, m.payload.size() - 14));
  else
    line.add("text", reinterpret_cast<const char*>(p + 13));
  line.print(json_);
  return true;
}

bool Agent::handleResponse(Client& c, const Message& m) {
  const unsigned char* p = m.payload.data();
  const size_t n = m.payload.size();
  if (m.kind == QTX_KIND_ERROR) {
    if (n != 5) return false;
    const uint8_t tag = p[0];
    const int32_t code = int32_t(get32(p + 1));
    const auto it = tag ? c.requests.find(tag) : c.requests.end();
    if (it != c.requests.end()) {
      if (it->second.what == Req::Name) {
        c.names[it->second.id] = hexId(it->second.id);
        c.asked.erase(it->second.id);
      }
      const bool quiet = it->second.quiet;
      c.requests.erase(it);
      flushHeld(c);
      finishLists(c);
      if (quiet) return true;
    }
    Line("error").add("process", c.name).num("type", m.type).num("tag", tag).num("code", code)
        .add("text", errorText(code)).print(json_);
    return true;
  }
  switch (m.type) {
    case QTX_MSG_SILENCE:
      if (n != 1) return false;
      Line("silence").add("process", c.name).add("text", p[0] == 1 ? "on" : "off").print(json_);
      return true;
    case QTX_MSG_QUERY_SCOPES:
    case QTX_MSG_QUERY_CALLBACKS: {
      const bool scopes = m.type == QTX_MSG_QUERY_SCOPES;
      std::string desc;
      if (scopes ? n != 6 : (n < 6 || !getString(m, 5, desc))) return false;
      const uint32_t id = get32(p + 1);
      if (scopes && p[0] == 0) {  // the answer to a set-scope command
        for (auto r = c.requests.begin(); r != c.requests.end(); ++r)
          if (r->second.what == Req::SetScope && r->second.id == id) {
            c.requests.erase(r);
            break;
          }
        Line("level").add("process", c.name).add("scope", nameOf(c, id)).num("id", id)
            .num("level", p[5]).print(json_);
        return true;
      }
      const auto it = c.requests.find(p[0]);
      if (it == c.requests.end()) return true;
      Request& r = it->second;
      if (id != 0) {
        r.items.emplace_back(id, scopes ? std::to_string(p[5]) : desc);
        askName(c, id);
        return true;
      }
      r.complete = true;
      if (r.what != Req::Names) c.lists.push_back(std::make_unique<Request>(r));
      c.requests.erase(it);
      finishLists(c);
      return true;
    }
    case QTX_MSG_NAME_FOR_ID: {
      std::string name;
      if (n < 6 || !getString(m, 5, name)) return false;
      const uint32_t id = get32(p + 1);
      c.names[id] = name;
      c.asked.erase(id);
      c.requests.erase(p[0]);
      flushHeld(c);
      finishLists(c);
      return true;
    }
    case QTX_MSG_MAKE_PERSISTENT:
      if (n != 2) return false;
      c.requests.erase(p[0]);
      Line("persisted").add("process", c.name).add("text", p[1] ? "levels stored" : "failed")
          .print(json_);
      return true;
    case QTX_MSG_CALLBACK: {
      if (n < 15 || n != 15u + ((size_t(p[13]) << 8) | p[14])) return false;
      c.requests.erase(p[0]);
      const uint32_t id = get32(p + 1);
      Line("result").add("process", c.name).add("scope", nameOf(c, id)).num("id", id)
          .num("result1", int32_t(get32(p + 5))).num("result2", int32_t(get32(p + 9)))
          .add("text", hexBytes(p + 15, n - 15)).print(json_);
      return true;
    }
    default:
      return false;
  }
}

// Prints finished scope and callback lists once every name is known.
void Agent::finishLists(Client& c) {
  while (!c.lists.empty()) {
    const Request& r = *c.lists.front();
    for (const auto& item : r.items)
      if (c.asked.count(item.first)) return;
    const bool scopes = r.what == Req::ListScopes;
    for (const auto& item : r.items) {
      Line line(scopes ? "scope" : "callback");
      line.add("process", c.name).add("scope", nameOf(c, item.first)).num("id", item.first);
      if (scopes)
        line.num("level", atoi(item.second.c_str()));
      else
        line.add("text", item.second);
      line.print(json_);
    }
    Line(scopes ? "scopes-end" : "callbacks-end").add("process", c.name)
        .num("count", long(r.items.size())).print(json_);
    c.lists.pop_front();
  }
}

bool Agent::resolveEntry(Client& c, const std::string& token, uint32_t& id) {
  char* end = nullptr;
  const unsigned long long v = strtoull(token.c_str(), &end, 0);
  if (!token.empty() && *end == 0 && v <= 0xFFFFFFFFull) {
    id = uint32_t(v);
    return true;
  }
  for (const auto& e : c.names)
    if (e.second == token) {
      id = e.first;
      return true;
    }
  id = QTX_hash(token.c_str());  // not listed (yet): entries usually keep their hash
  return true;
}

bool parseHexData(const std::string& s, std::vector<unsigned char>& out) {
  std::string digits;
  for (char ch : s)
    if (!isspace((unsigned char)ch) && ch != ':') digits += ch;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string b = digits.substr(i, 2);
    const long v = strtol(b.c_str(), &end, 16);
    if (*end) return false;
    out.push_back((unsigned char)v);
  }
  return true;
}

void Agent::command(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty() || words[0][0] == '#') return;
  std::string target;
  if (words[0][0] == '@') {
    target = words[0].substr(1);
    words.erase(words.begin());
    if (words.empty()) return;
  }
  const std::string& cmd = words[0];
  auto usage = [this](const char* text) { Line("usage").add("text", text).print(json_); };
  if (cmd == "help") {
    fputs(kHelp, stdout);
    fflush(stdout);
    return;
  }
  if (cmd == "quit") {
    quitting_ = true;
    quitDeadline_ = time(nullptr) + 3;
    return;
  }
  int sent = 0;
  for (auto& entry : clients_) {
    Client& c = *entry.second;
    if (c.fd < 0 || !c.registered || (!target.empty() && c.name != target)) continue;
    ++sent;
    if (cmd == "clients") {
      Line("client").add("process", c.name).num("client", c.number).print(json_);
    } else if (cmd == "scopes" || cmd == "callbacks") {
      Request r;
      r.what = cmd == "scopes" ? Req::ListScopes : Req::ListCallbacks;
      request(c, cmd == "scopes" ? QTX_MSG_QUERY_SCOPES : QTX_MSG_QUERY_CALLBACKS, r);
    } else if (cmd == "level" && words.size() == 3) {
      uint32_t id = 0;
      char* end = nullptr;
      const unsigned long level = strtoul(words[2].c_str(), &end, 0);
      if (*end || level > 0xFF || !resolveEntry(c, words[1], id)) return usage("level SCOPE LEVEL");
      Request r;
      r.what = Req::SetScope;
      r.id = id;
      std::vector<unsigned char> p;
      put32(p, id);
      p.push_back((unsigned char)level);
      request(c, QTX_MSG_SET_SCOPE, r, p);
    } else if (cmd == "silence" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
      send(c, QTX_MSG_SILENCE, {(unsigned char)(words[1] == "on" ? 1 : 0)});
    } else if (cmd == "persist") {
      Request r;
      r.what = Req::Persist;
      request(c, QTX_MSG_MAKE_PERSISTENT, r);
    } else if (cmd == "call" && (words.size() == 4 || words.size() == 5)) {
      uint32_t id = 0;
      std::vector<unsigned char> data;
      if (!resolveEntry(c, words[1], id) || (words.size() == 5 && !parseHexData(words[4], data)) ||
          data.size() > 240)
        return usage("call CALLBACK ARG1 ARG2 [HEX]");
      std::vector<unsigned char> p;
      put32(p, id);
      put32(p, uint32_t(strtol(words[2].c_str(), nullptr, 0)));
      put32(p, uint32_t(strtol(words[3].c_str(), nullptr, 0)));
      p.push_back((unsigned char)(data.size() >> 8));
      p.push_back((unsigned char)data.size());
      p.insert(p.end(), data.begin(), data.end());
      Request r;
      r.what = Req::Call;
      request(c, QTX_MSG_CALLBACK, r, p);
    } else {
      return usage("unknown command; type help");
    }
  }
  if (sent == 0 && cmd != "clients")
    Line("usage").add("text", target.empty() ? "no client connected" : "no client " + target)
        .print(json_);
}

void Agent::stdinData() {
  char buf[1024];
  const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
  if (r < 0 && errno == EINTR) return;
  if (r <= 0) {
    stdinOpen_ = false;  // keep serving: commands may still come from --cmd
    return;
  }
  stdinBuf_.append(buf, size_t(r));
  size_t nl;
  while ((nl = stdinBuf_.find('\n')) != std::string::npos) {
    const std::string line = stdinBuf_.substr(0, nl);
    stdinBuf_.erase(0, nl + 1);
    command(line);
  }
}

size_t Agent::pendingRequests() const {
  size_t n = 0;
  for (const auto& e : clients_)
    if (e.second->fd >= 0)
      for (const auto& r : e.second->requests) n += r.second.quiet ? 0 : 1;
  return n;
}

int Agent::run() {
  if (!listenOn()) return 1;
  Line("listening").add("text", path_).print(json_);
  while (!g_stop) {
    if (quitting_ && (pendingRequests() == 0 || time(nullptr) >= quitDeadline_)) break;
    std::vector<pollfd> fds;
    fds.push_back({g_sigPipe[0], POLLIN, 0});
    fds.push_back({listen_, POLLIN, 0});
    fds.push_back({stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0});
    for (const auto& e : clients_) fds.push_back({e.first, POLLIN, 0});
    const int rc = poll(fds.data(), fds.size(), quitting_ ? 100 : -1);
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    if (fds[1].revents & POLLIN) accept();
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) stdinData();
    for (size_t i = 3; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const auto it = clients_.find(fds[i].fd);
      if (it != clients_.end() && it->second->fd >= 0) readClient(*it->second);
    }
    for (auto it = clients_.begin(); it != clients_.end();)
      it = it->second->fd < 0 ? clients_.erase(it) : std::next(it);
  }
  for (auto& e : clients_)
    if (e.second->fd >= 0) close(e.second->fd);
  close(listen_);
  unlink(path_.c_str());
  Line("exit").add("text", "bye").print(json_);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = getenv(QTX_AGENT_DEVICE_ENV);
  std::string path = env && *env ? env : QTX_AGENT_DEFAULT_DEVICE;
  bool json = false;
  std::vector<std::string> cmds;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(kHelp, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if ((a == "--socket" || a == "--cmd") && i + 1 < argc) {
      (a == "--socket" ? path : (cmds.emplace_back(), cmds.back())) = argv[++i];
    } else {
      fprintf(stderr, "qtxagent: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  if (pipe2(g_sigPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  Agent agent(path, json, cmds);
  return agent.run();
}
