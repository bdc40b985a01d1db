#ifndef KVZ_SOCKET_SUPERVISOR_H
#define KVZ_SOCKET_SUPERVISOR_H
// SocketSupervisor: waits until any of a set of sockets is readable, writable
// or in error, and then tells which ones.
//
// Sockets are kept in three groups (read, write, error) and server sockets in
// three more (accepting, write, error); the supervisor does not own them and
// a socket may be in a group more than once. add(socket) puts a socket in all
// three groups, add(group, socket) in one; remove takes out the first
// occurrence from all groups or from one (absent sockets are ignored). A
// group value other than GROUP_READ, GROUP_WRITE or GROUP_ERROR is a failed
// check.
//
// The result sets hold descriptors below kMaxDescriptors (32 bytes each): add
// refuses (false) a socket whose descriptor is kMaxDescriptors or more, and
// supervise() refuses (false, empty results) to wait while a grouped socket
// has such a descriptor, e.g. after it connected again. Sockets without a
// descriptor are left out of the wait.
//
// supervise() waits without limit; supervise(timeoutMs) at most timeoutMs
// (negative: no limit). True when at least one descriptor is ready. The
// result operations list the sockets of a group whose descriptor is set in the
// matching result set, in the order of the group.
//
// Not thread-safe: a supervisor and its sockets belong to one thread.
#include "ServerSocket.h"
#include "Socket.h"
#include "Vector.h"

#include <cstdint>

namespace kvz {

class SocketSupervisor {
public:
    enum SocketGroup { GROUP_READ = 1, GROUP_WRITE = 2, GROUP_ERROR = 4 };
    static constexpr int kMaxDescriptors = 256;

    SocketSupervisor();

    bool add(Socket& socket);
    bool add(ServerSocket& socket);
    bool add(SocketGroup group, Socket& socket);
    bool add(SocketGroup group, ServerSocket& socket);
    void remove(Socket& socket);
    void remove(ServerSocket& socket);
    void remove(SocketGroup group, Socket& socket);
    void remove(SocketGroup group, ServerSocket& socket);
    void clear();
    void clear(SocketGroup group);

    bool supervise() { return supervise(-1); }
    bool supervise(int timeoutMs);

    Vector<Socket*> readableSockets() const;
    Vector<Socket*> writeableSockets() const;
    Vector<Socket*> erroneousSockets() const;
    Vector<ServerSocket*> acceptingServerSockets() const;
    Vector<ServerSocket*> writeableServerSockets() const;
    Vector<ServerSocket*> erroneousServerSockets() const;

private:
    enum { kSetBytes = kMaxDescriptors / 8 };

    Vector<Socket*>* socketGroup(SocketGroup group);
    Vector<ServerSocket*>* serverGroup(SocketGroup group);
    static bool isSet(const unsigned char* set, int fd);

    Vector<Socket*> m_readSockets;
    Vector<Socket*> m_writeSockets;
    Vector<Socket*> m_errorSockets;
    Vector<ServerSocket*> m_acceptServers;
    Vector<ServerSocket*> m_writeServers;
    Vector<ServerSocket*> m_errorServers;
    unsigned char m_readSet[kSetBytes];
    unsigned char m_writeSet[kSetBytes];
    unsigned char m_errorSet[kSetBytes];
};

} // namespace kvz

#endif
