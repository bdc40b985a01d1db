// The far end for the socket tests, a process of its own:
//   SocketPeer PORT answer   connects to 127.0.0.1:PORT, reads one string
//                            parcel and answers a parcel of its length
//                            (uint32) and the text reversed
//   SocketPeer PORT hangup   connects and exits without a word
//   SocketPeer PORT stall    connects, sends one byte of a parcel, then waits
//                            for the other side to hang up
// Every wait is bounded (10 s); exit 0 on success, 1 otherwise.
#include "Parcel.h"
#include "Socket.h"
#include "SocketSupervisor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kWaitMs = 10000;

// Receives until 'want' bytes are there or the stream ends; bounded.
bool receiveAll(kvz::Socket& socket, unsigned char* buffer, uint32_t want)
{
    kvz::SocketSupervisor supervisor;
    supervisor.add(kvz::SocketSupervisor::GROUP_READ, socket);
    uint32_t have = 0;
    while (have < want) {
        if (!supervisor.supervise(kWaitMs)) {
            return false;
        }
        const int n = socket.receive(buffer + have, want - have);
        if (n <= 0) {
            return false;
        }
        have += static_cast<uint32_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: SocketPeer PORT answer|hangup|stall\n");
        return 1;
    }
    const long port = std::strtol(argv[1], nullptr, 10);
    const std::string mode = argv[2];
    kvz::Socket socket;
    if (port <= 0 || port > 65535 || !socket.connect("127.0.0.1", static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "SocketPeer: cannot connect to port %ld\n", port);
        return 1;
    }
    if (mode == "hangup") {
        return 0;
    }
    if (mode == "stall") {
        const unsigned char first = 0;
        if (!socket.send(&first, 1)) {
            return 1;
        }
        unsigned char byte;
        kvz::SocketSupervisor supervisor;
        supervisor.add(kvz::SocketSupervisor::GROUP_READ, socket);
        return supervisor.supervise(kWaitMs) && socket.receive(&byte, 1) == 0 ? 0 : 1;
    }
    // answer: a string parcel is a 16-bit length and the bytes.
    unsigned char head[2];
    if (!receiveAll(socket, head, 2)) {
        return 1;
    }
    const uint32_t length = static_cast<uint32_t>(head[0]) << 8 | head[1];
    std::string text(length, '\0');
    if (length != 0 && !receiveAll(socket, reinterpret_cast<unsigned char*>(&text[0]), length)) {
        return 1;
    }
    kvz::Parcel answer;
    answer.writeUInt32(length);
    answer.writeString(kvz::BasicString<char>(std::string(text.rbegin(), text.rend()).c_str()));
    return socket.send(answer.getRawData(), answer.size()) ? 0 : 1;
}
