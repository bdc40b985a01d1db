// parcelcat: sends a parcel of command-line values to a peer and prints the
// answer decoded, or listens and prints every parcel it receives. Parcels
// travel in frames (CParcelFrameReader.h); their values carry tags
// (CParcelMessage.h).
#include "HmiToolVersion.h"
#include "CParcelFrameReader.h"
#include "CParcelMessage.h"

#include "ServerSocket.h"
#include "Socket.h"
#include "SocketSupervisor.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Printed to stdout for --help. For a wrong command line it is printed to stderr after the error
// message.
const char* kUsage =
    "usage: parcelcat [--timeout MS] HOST PORT VALUE...\n"
    "       parcelcat [--timeout MS] [--count N] [--bind ADDR] --listen PORT [VALUE...]\n"
    "\n"
    "The first form connects to HOST (dotted IPv4) and PORT, sends one parcel\n"
    "of the values and prints the parcel the peer answers, decoded.\n"
    "The second listens on PORT (0: a free port) on the loopback address (or\n"
    "ADDR), prints \"listening on port N\", then every parcel it receives, and\n"
    "answers each with a parcel of the values (an empty parcel when there are\n"
    "none). It serves 64 connections at a time; a new one takes the place of\n"
    "the connection idle the longest (idle for a second at least).\n"
    "\n"
    "values, in the order given:\n"
    "  --int N              a 32-bit signed integer\n"
    "  --string TEXT        a string (at most 65534 bytes)\n"
    "  --bundle KEY=VALUE   an entry of a bundle; consecutive --bundle options\n"
    "                       make one bundle\n"
    "options:\n"
    "  --timeout MS         longest wait for a peer: the connect, a send the peer\n"
    "                       does not take, the whole answer, a whole parcel from\n"
    "                       its first byte, answers a peer does not read\n"
    "                       (default 10000)\n"
    "  --bind ADDR          the local IPv4 address to listen on (0.0.0.0: every\n"
    "                       address; default 127.0.0.1)\n"
    "  --count N            stop listening after N parcels (default: until\n"
    "                       SIGINT or SIGTERM)\n"
    "  --help               this text\n"
    "\n"
    "On the stream each parcel is a 4-byte big-endian length and the parcel's\n"
    "bytes; a length above 1048576 is refused. Exit status: 0 done, 1 failed\n"
    "(connection, time-out, malformed answer), 2 wrong command line.\n";

// When every place is taken, a new peer replaces the connection idlest returns. The new peer is
// refused when idlest returns -1.
const size_t kMaxConnections = 64;
// A connection idle this long gives way to a new one when every place is taken.
const long long kMinIdleToYieldMs = 1000;
// Answers queued for a peer that reads them too slowly, at most.
const size_t kMaxQueuedBytes = 16U * 1024U * 1024U;

// Set by onSignal and polled between waits. runClient then returns 1, and runListener leaves its
// loop and returns 0.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

// The parsed command line. count 0 means no limit. values keep their command-line order and become
// the parcel that is sent or answered.
struct SOptions {
    bool listen = false;
    bool help = false;
    std::string host;
    std::string bindAddress = "127.0.0.1";
    long port = -1;
    long timeoutMs = 10000;
    long count = 0;
    std::vector<CParcelMessage::SValue> values;
};

// Accepts only a whole base-10 number within low..high inclusive. strtol leaves end at the first
// unused character and sets errno on overflow. Example: "12x" stops at x and fails, and "70000" as
// a port exceeds 65535 and fails. strtol skips leading whitespace, so " 5" passes.
bool parseNumber(const char* text, long low, long high, long& out)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

// False with a message for a wrong command line.
bool parse(int argc, char** argv, SOptions& o, std::string& error)
{
    std::vector<std::string> positional;
    // inBundle says whether the previous argument was --bundle. Only then does a --bundle add to
    // the same bundle value, so any other argument between two --bundle options starts a new
    // bundle.
    bool inBundle = false;
    bool bindGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool bundle = arg == "--bundle";
        // Arguments after --help are not checked; errors before it have already returned.
        if (arg == "--help") {
            o.help = true;
            return true;
        }
        if (arg == "--listen" || arg == "--int" || arg == "--string" || bundle || arg == "--timeout" ||
            arg == "--count" || arg == "--bind") {
            // Every option that takes a value consumes the next argument, whatever it looks like,
            // so --string --int sends the text --int.
            if (next == nullptr) {
                error = arg + " needs a value";
                return false;
            }
            ++i;
        }
        if (arg == "--listen") {
            o.listen = true;
            if (!parseNumber(next, 0, 65535, o.port)) {
                error = std::string("not a port: ") + next;
                return false;
            }
        } else if (arg == "--bind") {
            o.bindAddress = next;
            bindGiven = true;
        } else if (arg == "--timeout") {
            if (!parseNumber(next, 1, INT_MAX, o.timeoutMs)) {
                error = std::string("not a time-out in ms: ") + next;
                return false;
            }
        } else if (arg == "--count") {
            if (!parseNumber(next, 1, LONG_MAX, o.count)) {
                error = std::string("not a count: ") + next;
                return false;
            }
        } else if (arg == "--int") {
            long v = 0;
            if (!parseNumber(next, INT32_MIN, INT32_MAX, v)) {
                error = std::string("not a 32-bit integer: ") + next;
                return false;
            }
            CParcelMessage::SValue value;
            value.tag = 'i';
            value.number = static_cast<int>(v);
            o.values.push_back(value);
        } else if (arg == "--string") {
            CParcelMessage::SValue value;
            value.tag = 's';
            value.text = next;
            o.values.push_back(value);
        } else if (bundle) {
            // Only the first = splits the entry: k=a=b gives key k and value a=b, and =v gives an
            // empty key.
            const char* eq = std::strchr(next, '=');
            if (eq == nullptr) {
                error = std::string("a bundle entry is KEY=VALUE: ") + next;
                return false;
            }
            if (!inBundle) {
                CParcelMessage::SValue value;
                value.tag = 'b';
                o.values.push_back(value);
            }
            o.values.back().entries.emplace_back(std::string(next, eq), std::string(eq + 1));
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
        inBundle = bundle;
    }
    // With --listen, port 0 is accepted and the system picks the port; the client form needs
    // 1..65535.
    if (o.listen) {
        if (!positional.empty()) {
            error = "--listen takes no HOST or PORT";
            return false;
        }
        return true;
    }
    // bindGiven is checked first, so when both are misused the message names --bind.
    if (o.count != 0 || bindGiven) {
        error = std::string(bindGiven ? "--bind" : "--count") + " is for --listen";
        return false;
    }
    if (positional.size() != 2) {
        error = "HOST and PORT are needed";
        return false;
    }
    o.host = positional[0];
    if (!parseNumber(positional[1].c_str(), 1, 65535, o.port)) {
        error = "not a port: " + positional[1];
        return false;
    }
    return true;
}

// Prints a received parcel; false when it is malformed.
bool printParcel(const std::string& title, const std::vector<unsigned char>& bytes)
{
    // The summary line is printed before the decoded lines, even when decoding fails. The flush
    // lets a reader on a pipe see each parcel as it arrives.
    kvz::Parcel parcel(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<std::string> lines;
    unsigned int nValues = 0;
    const bool ok = CParcelMessage::print(parcel, lines, nValues);
    std::printf("%s: %u value%s, %zu bytes\n", title.c_str(), nValues, nValues == 1 ? "" : "s", bytes.size());
    for (const std::string& line : lines) {
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return ok;
}

// A steady clock: deadlines compare differences, and wall-clock changes do not disturb them.
long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Connects, sends the whole request frame, then waits for one frame back and prints it. Every
// failure returns 1.
int runClient(const SOptions& o, const std::vector<unsigned char>& request)
{
    kvz::Socket socket;
    // The connect and the send are bounded by the time-out too: a peer that
    // never answers, or stops reading with the buffers full, is given up on.
    if (!socket.connect(o.host.c_str(), static_cast<uint16_t>(o.port), static_cast<int>(o.timeoutMs))) {
        // errno tells a time-out apart from other connect failures, so the message can say which
        // happened.
        if (errno == ETIMEDOUT) {
            std::fprintf(stderr, "parcelcat: cannot connect to %s port %ld: no answer within %ld ms\n",
                         o.host.c_str(), o.port, o.timeoutMs);
        } else {
            std::fprintf(stderr, "parcelcat: cannot connect to %s port %ld\n", o.host.c_str(), o.port);
        }
        return 1;
    }
    if (!socket.send(request.data(), static_cast<uint32_t>(request.size()))) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            std::fprintf(stderr, "parcelcat: the peer did not take the parcel within %ld ms\n", o.timeoutMs);
        } else {
            std::fprintf(stderr, "parcelcat: sending the parcel failed\n");
        }
        return 1;
    }
    // The supervisor is built once, since this socket is the only one watched.
    kvz::SocketSupervisor supervisor;
    if (!supervisor.add(kvz::SocketSupervisor::GROUP_READ, socket)) {
        std::fprintf(stderr, "parcelcat: too many descriptors open\n");
        return 1;
    }
    CParcelFrameReader reader;
    std::vector<unsigned char> answer;
    // The time-out bounds the whole answer, however slowly it trickles in.
    const long long deadline = nowMs() + o.timeoutMs;
    while (!reader.takeFrame(answer)) {
        if (g_stop != 0) {
            return 1;
        }
        // left shrinks with each pass: with a 10000 ms time-out and 9700 ms gone, supervise waits
        // at most 300 ms. A false supervise is reported as the time-out too.
        const long long left = deadline - nowMs();
        if (left <= 0 || !supervisor.supervise(static_cast<int>(left))) {
            std::fprintf(stderr, "parcelcat: no answer within %ld ms\n", o.timeoutMs);
            return 1;
        }
        // eMore loops back to takeFrame. Only the first complete frame is printed; later frames
        // are ignored.
        switch (reader.receive(socket)) {
        case CParcelFrameReader::eMore:
            break;
        case CParcelFrameReader::eEnd:
            std::fprintf(stderr, "parcelcat: the peer closed the connection before it answered\n");
            return 1;
        case CParcelFrameReader::eTooLarge:
            std::fprintf(stderr, "parcelcat: the answer announces %u bytes, more than %u\n", reader.announced(),
                         CParcelFrameReader::kMaxFrame);
            return 1;
        case CParcelFrameReader::eError:
            std::fprintf(stderr, "parcelcat: receiving failed\n");
            return 1;
        }
    }
    // Exit status is 0 only when the answer decodes fully.
    return printParcel("answer", answer) ? 0 : 1;
}

// State of one accepted peer. The bytes of out from outAt on are answers not yet taken, and out is
// emptied once everything is sent. lastActiveMs feeds idlest, frameStartMs the stall deadline, and
// outSinceMs the send deadline.
struct SConnection {
    unsigned int id = 0;
    std::unique_ptr<kvz::Socket> socket;
    CParcelFrameReader reader;
    long long lastActiveMs = 0;  // a byte in either direction
    long long frameStartMs = 0;  // first byte of the parcel under way
    std::vector<unsigned char> out; // answers not taken yet
    size_t outAt = 0;
    long long outSinceMs = 0;    // the peer last took bytes, or the first were queued
};

// The connection idle the longest, when it may give way to a new one; -1 when none.
long idlest(const std::vector<std::unique_ptr<SConnection>>& connections, long long now)
{
    // Finds the smallest lastActiveMs, keeping the earlier index on ties. That connection is still
    // refused if it was active less than kMinIdleToYieldMs ago. Example: with now at 5000 and the
    // oldest activity at 4500, the idle time is 500 ms, so the result is -1 and the new peer is
    // refused.
    long found = -1;
    for (size_t i = 0; i < connections.size(); ++i) {
        if (found < 0 || connections[i]->lastActiveMs < connections[static_cast<size_t>(found)]->lastActiveMs) {
            found = static_cast<long>(i);
        }
    }
    return found >= 0 && now - connections[static_cast<size_t>(found)]->lastActiveMs >= kMinIdleToYieldMs ? found : -1;
}

// Linear scan comparing socket pointers.
bool contains(const kvz::Vector<kvz::Socket*>& sockets, const kvz::Socket* socket)
{
    for (uint32_t i = 0; i < sockets.size(); ++i) {
        if (sockets[i] == socket) {
            return true;
        }
    }
    return false;
}

// One loop serves every connection: reads never wait for a peer (only for
// readable sockets), answers go into a queue per peer that is written as far
// as the peer takes them, and every peer has its deadlines: a parcel is
// complete within the time-out of its first byte, queued answers move within
// the time-out.
int runListener(const SOptions& o, const std::vector<unsigned char>& answer)
{
    kvz::ServerSocket server;
    if (!server.bind(o.bindAddress.c_str(), static_cast<uint16_t>(o.port), kvz::ServerSocket::kDefaultBacklog)) {
        std::fprintf(stderr, "parcelcat: cannot listen on %s port %ld\n", o.bindAddress.c_str(), o.port);
        return 1;
    }
    // The supervisor can only watch descriptors below kMaxDescriptors, so a listening socket above
    // that limit could never be served.
    if (server.getDescriptor() >= kvz::SocketSupervisor::kMaxDescriptors) {
        std::fprintf(stderr, "parcelcat: the listening socket got descriptor %d; only descriptors below %d can be "
                             "watched (too many files open)\n",
                     server.getDescriptor(), kvz::SocketSupervisor::kMaxDescriptors);
        return 1;
    }
    // getLocalPort reports the port the system chose when 0 was asked for.
    std::printf("listening on port %u\n", server.getLocalPort());
    std::fflush(stdout);

    std::vector<std::unique_ptr<SConnection>> connections;
    unsigned int nextId = 1;
    long parcels = 0;
    // A slice short enough to notice a signal and a deadline in time.
    const int sliceMs = o.timeoutMs < 200 ? static_cast<int>(o.timeoutMs) : 200;
    // Prints the reason, then erases the connection along with its state. The next connection
    // moves to index i, so callers continue without advancing i.
    auto drop = [&](size_t i, const std::string& why) {
        std::printf("connection %u %s\n", connections[i]->id, why.c_str());
        std::fflush(stdout);
        connections.erase(connections.begin() + static_cast<long>(i));
    };
    while (g_stop == 0) {
        // Rebuilt each pass because connections come and go. Write interest is added only while a
        // peer has bytes queued.
        kvz::SocketSupervisor supervisor;
        supervisor.add(kvz::SocketSupervisor::GROUP_READ, server);
        for (const auto& c : connections) {
            supervisor.add(kvz::SocketSupervisor::GROUP_READ, *c->socket);
            if (c->outAt < c->out.size()) {
                supervisor.add(kvz::SocketSupervisor::GROUP_WRITE, *c->socket);
            }
        }
        // False on a time-out. The deadline checks below still run, with empty ready lists.
        const bool ready = supervisor.supervise(sliceMs);
        const long long now = nowMs();
        // The ready lists are taken before a new peer may push out the idlest
        // one: the supervisor still names that peer's socket, which is gone then.
        const kvz::Vector<kvz::Socket*> readable = ready ? supervisor.readableSockets() : kvz::Vector<kvz::Socket*>();
        const kvz::Vector<kvz::Socket*> writable = ready ? supervisor.writeableSockets() : kvz::Vector<kvz::Socket*>();
        // At most one peer is accepted per pass.
        if (ready && supervisor.acceptingServerSockets().size() != 0) {
            std::unique_ptr<SConnection> c(new SConnection);
            c->socket.reset(server.accept());
            // Ids are drawn even for refused peers, so every accepted socket has its own number in
            // the output.
            c->id = nextId++;
            c->lastActiveMs = now;
            if (c->socket == nullptr) {
                std::fprintf(stderr, "parcelcat: accepting a connection failed\n");
            } else if (c->socket->getDescriptor() >= kvz::SocketSupervisor::kMaxDescriptors) {
                std::printf("connection %u refused: too many connections\n", c->id);
            } else {
                // Only a full table makes an existing peer yield. The check after it refuses the
                // new peer when none yielded.
                const long yielding = connections.size() >= kMaxConnections ? idlest(connections, now) : -1;
                if (yielding >= 0) {
                    drop(static_cast<size_t>(yielding), "closed: idle the longest, its place goes to a new peer");
                }
                if (connections.size() >= kMaxConnections) {
                    std::printf("connection %u refused: too many connections\n", c->id);
                } else {
                    std::printf("connection %u opened\n", c->id);
                    connections.push_back(std::move(c));
                }
            }
            std::fflush(stdout);
        }
        // i advances only when the connection stays; each drop branch continues at the same index.
        for (size_t i = 0; i < connections.size();) {
            SConnection& c = *connections[i];
            // Sending first lets bytes taken in this pass refresh outSinceMs before the send
            // deadline is checked.
            if (c.outAt < c.out.size() && contains(writable, c.socket.get())) {
                // sendSome may take only part of the queue. A return of 0 means nothing was taken
                // and leaves the times unchanged.
                const int n = c.socket->sendSome(c.out.data() + c.outAt, static_cast<uint32_t>(c.out.size() - c.outAt));
                if (n < 0) {
                    drop(i, "dropped: sending the answer failed");
                    continue;
                }
                if (n > 0) {
                    c.outAt += static_cast<size_t>(n);
                    c.outSinceMs = now;
                    c.lastActiveMs = now;
                    if (c.outAt == c.out.size()) {
                        c.out.clear();
                        c.outAt = 0;
                    }
                }
            }
            // Example: with a 10000 ms time-out, bytes queued at 1000 and not taken by 11000 drop
            // the peer.
            if (c.outAt < c.out.size() && now - c.outSinceMs >= o.timeoutMs) {
                drop(i, "dropped: sending the answer failed (not taken within " + std::to_string(o.timeoutMs) +
                            " ms)");
                continue;
            }
            // The stall deadline is checked only on passes in which the peer sent nothing.
            if (!contains(readable, c.socket.get())) {
                if (c.reader.isMidFrame() && now - c.frameStartMs >= o.timeoutMs) {
                    drop(i, "dropped: stalled in the middle of a parcel (not complete within " +
                                std::to_string(o.timeoutMs) + " ms)");
                    continue;
                }
                ++i;
                continue;
            }
            // A readable socket counts as activity, even when the read then finds the end.
            c.lastActiveMs = now;
            const bool wasMidFrame = c.reader.isMidFrame();
            const CParcelFrameReader::EResult result = c.reader.receive(*c.socket);
            if (result == CParcelFrameReader::eTooLarge) {
                drop(i, "dropped: a parcel of " + std::to_string(c.reader.announced()) + " bytes announced, more than " +
                            std::to_string(CParcelFrameReader::kMaxFrame));
                continue;
            }
            std::vector<unsigned char> frame;
            bool tookFrame = false;
            // Each complete frame gets one copy of the answer appended. outSinceMs restarts only
            // when the queue was empty, so bytes already waiting keep their older deadline.
            while (c.reader.takeFrame(frame)) {
                tookFrame = true;
                ++parcels;
                printParcel("parcel " + std::to_string(parcels) + " on connection " + std::to_string(c.id), frame);
                if (c.outAt == c.out.size()) {
                    c.outSinceMs = now;
                }
                c.out.insert(c.out.end(), answer.begin(), answer.end());
                // Reaching --count ends the program from here. Only this connection's queue is
                // flushed, until it empties, a send fails or the time-out since outSinceMs passes;
                // other connections are left as they are.
                if (o.count != 0 && parcels >= o.count) {
                    // The last answer still goes out, within the time-out.
                    while (c.outAt < c.out.size() && nowMs() - c.outSinceMs < o.timeoutMs) {
                        kvz::SocketSupervisor one;
                        one.add(kvz::SocketSupervisor::GROUP_WRITE, *c.socket);
                        // A false supervise loops back to the deadline check.
                        if (one.supervise(sliceMs)) {
                            const int n = c.socket->sendSome(c.out.data() + c.outAt,
                                                             static_cast<uint32_t>(c.out.size() - c.outAt));
                            if (n < 0) {
                                break;
                            }
                            c.outAt += static_cast<size_t>(n);
                        }
                    }
                    return 0;
                }
            }
            // A parcel under way has its deadline from its first byte on.
            if (c.reader.isMidFrame() && (!wasMidFrame || tookFrame)) {
                c.frameStartMs = now;
            }
            // The queue cap is checked before the end or error result, so an overfull peer is
            // dropped with that reason.
            if (c.out.size() - c.outAt > kMaxQueuedBytes) {
                drop(i, "dropped: sending the answer failed (" + std::to_string(c.out.size() - c.outAt) +
                            " bytes of answers not read)");
            } else if (result == CParcelFrameReader::eEnd) {
                // A peer that only ended its sending side still gets what fits now.
                if (c.outAt < c.out.size()) {
                    // One attempt only; its result is not checked because the connection is
                    // dropped next.
                    c.socket->sendSome(c.out.data() + c.outAt, static_cast<uint32_t>(c.out.size() - c.outAt));
                }
                drop(i, c.reader.isMidFrame() ? "closed in the middle of a parcel" : "closed");
            } else if (result == CParcelFrameReader::eError) {
                drop(i, "dropped: receiving failed");
            } else {
                // Only eMore within the cap keeps the connection.
                ++i;
            }
        }
    }
    // Reached once a signal has set g_stop; the open connections go with the vector.
    return 0;
}

} // namespace

// Builds the one frame both modes use: the client sends it as its request, and the listener
// answers every parcel with it. Command-line and size errors exit with 2 before any connection is
// made.
int main(int argc, char** argv)
{
    if (hmiToolAnswersVersion(argc, argv, "parcelcat")) {
        return 0;
    }
    SOptions o;
    std::string error;
    if (!parse(argc, argv, o, error)) {
        std::fprintf(stderr, "parcelcat: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    kvz::Parcel parcel;
    std::vector<unsigned char> frame;
    if (!CParcelMessage::write(o.values, parcel, error)) {
        std::fprintf(stderr, "parcelcat: %s\n", error.c_str());
        return 2;
    }
    if (!CParcelFrameReader::frame(parcel, frame)) {
        std::fprintf(stderr, "parcelcat: the parcel of %u bytes is larger than %u\n", parcel.size(),
                     CParcelFrameReader::kMaxFrame);
        return 2;
    }
    // Handlers are installed only after parsing and encoding succeed; until then a signal keeps
    // its default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return o.listen ? runListener(o, frame) : runClient(o, frame);
}
