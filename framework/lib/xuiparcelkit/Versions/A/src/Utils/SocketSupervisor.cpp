// Reports name the supervisor's source as it always has.
#undef HMI_SOURCE_PATH
#define HMI_SOURCE_PATH "framework/lib/xuiparcelkit/Versions/A/src/Utils/PartialSocketSupervisor"

#include "SocketSupervisor.h"

#include "HmiAssert.h"
#include "HmiPlatform.h"

#include <cstring>

namespace kvz {

namespace {

// A descriptor needs a bit inside the fixed-size sets, so it must lie below kMaxDescriptors. An
// unopened socket (-1) passes here, and enter later skips it.
template <typename T>
bool fits(const T& socket)
{
    return socket.getDescriptor() < SocketSupervisor::kMaxDescriptors;
}

// Takes out only the first matching pointer by rebuilding the list from the parts before and after
// it. A socket added twice to one group therefore stays there once, and a missing socket leaves
// the list unchanged.
template <typename T>
void removeFirst(Vector<T*>& group, T* socket)
{
    for (uint32_t i = 0; i < group.size(); ++i) {
        if (group[i] == socket) {
            Vector<T*> rest;
            rest.assign(group.data(), i);
            rest.append(group.data() + i + 1, group.size() - i - 1);
            group = rest;
            return;
        }
    }
}

// Enters the descriptors of a group into a set; false when one does not fit.
template <typename T>
bool enter(const Vector<T*>& group, unsigned char* set, int& nfds)
{
    for (uint32_t i = 0; i < group.size(); ++i) {
        const int fd = group[i]->getDescriptor();
        if (fd < 0) {
            continue;
        }
        if (fd >= SocketSupervisor::kMaxDescriptors) {
            return false;
        }
        // Sets bit fd%8 of byte fd/8, so descriptor 10 sets bit 2 of byte 1. nfds ends one past
        // the highest descriptor entered.
        set[fd / 8] = static_cast<unsigned char>(set[fd / 8] | (1U << (fd % 8)));
        if (fd + 1 > nfds) {
            nfds = fd + 1;
        }
    }
    return true;
}

} // namespace

SocketSupervisor::SocketSupervisor()
{
    std::memset(m_readSet, 0, sizeof m_readSet);
    std::memset(m_writeSet, 0, sizeof m_writeSet);
    std::memset(m_errorSet, 0, sizeof m_errorSet);
}

// An enum value outside the three groups asserts and yields null, which every caller checks.
Vector<Socket*>* SocketSupervisor::socketGroup(SocketGroup group)
{
    switch (group) {
    case GROUP_READ:
        return &m_readSockets;
    case GROUP_WRITE:
        return &m_writeSockets;
    case GROUP_ERROR:
        return &m_errorSockets;
    }
    HMI_ASSERT(false);
    return nullptr;
}

Vector<ServerSocket*>* SocketSupervisor::serverGroup(SocketGroup group)
{
    switch (group) {
    case GROUP_READ:
        return &m_acceptServers;
    case GROUP_WRITE:
        return &m_writeServers;
    case GROUP_ERROR:
        return &m_errorServers;
    }
    HMI_ASSERT(false);
    return nullptr;
}

// The three pushes stop at the first failure, so a false result may leave the socket in the read
// group, or in the read and write groups. remove takes it out of all of them.
bool SocketSupervisor::add(Socket& socket)
{
    if (!fits(socket)) {
        return false;
    }
    return m_readSockets.push(&socket) && m_writeSockets.push(&socket) && m_errorSockets.push(&socket);
}

bool SocketSupervisor::add(ServerSocket& socket)
{
    if (!fits(socket)) {
        return false;
    }
    return m_acceptServers.push(&socket) && m_writeServers.push(&socket) && m_errorServers.push(&socket);
}

// The group is looked up first, so an invalid group never pushes anything.
bool SocketSupervisor::add(SocketGroup group, Socket& socket)
{
    Vector<Socket*>* g = socketGroup(group);
    return g != nullptr && fits(socket) && g->push(&socket);
}

bool SocketSupervisor::add(SocketGroup group, ServerSocket& socket)
{
    Vector<ServerSocket*>* g = serverGroup(group);
    return g != nullptr && fits(socket) && g->push(&socket);
}

void SocketSupervisor::remove(Socket& socket)
{
    removeFirst(m_readSockets, &socket);
    removeFirst(m_writeSockets, &socket);
    removeFirst(m_errorSockets, &socket);
}

void SocketSupervisor::remove(ServerSocket& socket)
{
    removeFirst(m_acceptServers, &socket);
    removeFirst(m_writeServers, &socket);
    removeFirst(m_errorServers, &socket);
}

void SocketSupervisor::remove(SocketGroup group, Socket& socket)
{
    Vector<Socket*>* g = socketGroup(group);
    if (g != nullptr) {
        removeFirst(*g, &socket);
    }
}

void SocketSupervisor::remove(SocketGroup group, ServerSocket& socket)
{
    Vector<ServerSocket*>* g = serverGroup(group);
    if (g != nullptr) {
        removeFirst(*g, &socket);
    }
}

// The bit sets are left as they are, but the ready queries walk these lists, so they return
// nothing until sockets are added again.
void SocketSupervisor::clear()
{
    m_readSockets.resize(0);
    m_writeSockets.resize(0);
    m_errorSockets.resize(0);
    m_acceptServers.resize(0);
    m_writeServers.resize(0);
    m_errorServers.resize(0);
}

void SocketSupervisor::clear(SocketGroup group)
{
    Vector<Socket*>* sockets = socketGroup(group);
    if (sockets == nullptr) {
        return;
    }
    sockets->resize(0);
    // serverGroup handles the same enum values as socketGroup, so it cannot be null here.
    serverGroup(group)->resize(0);
}

// Rebuilds all three sets from the lists on every call, so additions and removals between calls
// take effect. Read sockets and accepting servers share m_readSet. The result is true only when
// the select reports a positive count.
bool SocketSupervisor::supervise(int timeoutMs)
{
    std::memset(m_readSet, 0, sizeof m_readSet);
    std::memset(m_writeSet, 0, sizeof m_writeSet);
    std::memset(m_errorSet, 0, sizeof m_errorSet);
    int nfds = 0;
    // A descriptor past the sets is refused instead of written past them.
    const bool entered = enter(m_readSockets, m_readSet, nfds) && enter(m_acceptServers, m_readSet, nfds) &&
                         enter(m_writeSockets, m_writeSet, nfds) && enter(m_writeServers, m_writeSet, nfds) &&
                         enter(m_errorSockets, m_errorSet, nfds) && enter(m_errorServers, m_errorSet, nfds);
    // Zeroing the sets again keeps the ready queries from reporting a half-built set.
    if (!entered || nfds == 0) {
        // Nothing to wait for: without a descriptor a wait without limit never ends.
        std::memset(m_readSet, 0, sizeof m_readSet);
        std::memset(m_writeSet, 0, sizeof m_writeSet);
        std::memset(m_errorSet, 0, sizeof m_errorSet);
        return false;
    }
    return hmi_socket_select(nfds, m_readSet, m_writeSet, m_errorSet, kSetBytes, timeoutMs) > 0;
}

// Negative or too-large descriptors read as not set, so a socket closed after supervise is not
// reported.
bool SocketSupervisor::isSet(const unsigned char* set, int fd)
{
    return fd >= 0 && fd < kMaxDescriptors && ((set[fd / 8] >> (fd % 8)) & 1U) != 0;
}

namespace {

// Keeps the group's order. Each socket is tested with its current descriptor, not the one it had
// when supervise ran.
template <typename T>
Vector<T*> collect(const Vector<T*>& group, const unsigned char* set, bool (*isSet)(const unsigned char*, int))
{
    Vector<T*> ready;
    for (uint32_t i = 0; i < group.size(); ++i) {
        if (isSet(set, group[i]->getDescriptor())) {
            ready.push(group[i]);
        }
    }
    return ready;
}

} // namespace

Vector<Socket*> SocketSupervisor::readableSockets() const
{
    return collect(m_readSockets, m_readSet, &isSet);
}

Vector<Socket*> SocketSupervisor::writeableSockets() const
{
    return collect(m_writeSockets, m_writeSet, &isSet);
}

Vector<Socket*> SocketSupervisor::erroneousSockets() const
{
    return collect(m_errorSockets, m_errorSet, &isSet);
}

Vector<ServerSocket*> SocketSupervisor::acceptingServerSockets() const
{
    // Listening servers are taken from the read set, as accept and read readiness share it.
    return collect(m_acceptServers, m_readSet, &isSet);
}

Vector<ServerSocket*> SocketSupervisor::writeableServerSockets() const
{
    return collect(m_writeServers, m_writeSet, &isSet);
}

Vector<ServerSocket*> SocketSupervisor::erroneousServerSockets() const
{
    return collect(m_errorServers, m_errorSet, &isSet);
}

} // namespace kvz
