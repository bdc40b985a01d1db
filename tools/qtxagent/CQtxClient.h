#ifndef CQTX_CLIENT_H
#define CQTX_CLIENT_H
// CQtxClient: one connected trace client as the agent keeps track of it:
// its socket, unread input and unsent output, its registered name, and the
// requests under way. Every request carries a tag (1..255) that the client's
// answer brings back; a tag is never given again while its answer is
// outstanding. With all 255 outstanding, further requests wait here in order
// and go out as answers free tags.
//
// Entry names: the agent asks the client for the name of every id it is
// about to show. Events of a scope whose name is under way are held back and
// finished scope/callback lists wait until every name is known, so output
// keeps its order and shows names. A lookup that fails leaves the id as its
// hex number. A lookup the agent stops waiting for (the client is slow to
// answer) stays asked: a late answer still names the id, but no event waits
// for it any more.
#include "CQtxMessage.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CQtxClient {
public:
    enum ERequest {
        eReqNames,          // the lists read at registration to learn names
        eReqListScopes,
        eReqListCallbacks,
        eReqName,
        eReqSetScope,
        eReqPersist,
        eReqCall
    };

    struct SListItem {
        uint32_t nId;
        uint8_t nLevel;     // scopes
        std::string text;   // callbacks: the description
    };

    struct SRequest {
        ERequest eWhat = eReqName;
        bool bQuiet = false;        // the tool's own lookups print nothing
        uint32_t nId = 0;           // name lookups and set-scope commands
        std::vector<SListItem> items;
        unsigned long nSequence = 0;  // order of sending
    };

    // A request that waits for a free tag: the command's type and the
    // payload after the tag.
    struct SWaiting {
        int nType = 0;
        SRequest request;
        std::vector<unsigned char> rest;
    };

    CQtxClient(int fd, int nNumber) : m_fd(fd), m_nNumber(nNumber), m_connected(std::chrono::steady_clock::now()) {}

    int getFd() const { return m_fd; }
    // Marks the socket closed (the agent closes it).
    void setClosed() { m_fd = -1; }
    bool isOpen() const { return m_fd >= 0; }
    int getNumber() const { return m_nNumber; }
    bool isRegistered() const { return m_bRegistered; }
    const std::string& getName() const { return m_name; }
    void setRegistered(const std::string& name);
    // A drop decided while the client's messages are handled; the agent
    // carries it out after them. Nothing more is queued for the client.
    void setDropReason(const std::string& reason)
    {
        if (m_dropReason.empty()) {
            m_dropReason = reason;
        }
    }
    const std::string& getDropReason() const { return m_dropReason; }
    // The output is not written any more (the socket failed).
    void setWriteFailed() { m_bWriteFailed = true; }
    bool canQueueOutput() const { return isOpen() && m_dropReason.empty() && !m_bWriteFailed; }
    // When the connection was accepted.
    std::chrono::steady_clock::time_point getConnectTime() const { return m_connected; }
    // Bytes read and not handled yet.
    std::vector<unsigned char>& getInput() { return m_in; }

    // Bytes queued for the client and not written yet.
    void queueOutput(const std::vector<unsigned char>& bytes);
    size_t getOutputSize() const { return m_out.size() - m_nOutStart; }
    const unsigned char* getOutput() const { return m_out.data() + m_nOutStart; }
    // Forgets the first n queued bytes: they are written.
    void consumeOutput(size_t n);

    // Whether a tag is free (fewer than 255 answers outstanding).
    bool hasFreeTag() const { return m_requests.size() < 255; }
    // Keeps the request under a free tag and returns the tag; 0 when none
    // is free.
    uint8_t addRequest(const SRequest& request);
    // Requests waiting for a free tag, oldest first.
    std::deque<SWaiting>& getWaiting() { return m_waiting; }
    // Ends the oldest callback command (its error answers carry no tag).
    void removeOldestCall();
    // The request with this tag, or null.
    SRequest* findRequest(uint8_t tag);
    void removeRequest(uint8_t tag);
    // Ends the set-scope command for this id (the client's answer carries no tag).
    void removeSetScope(uint32_t nId);
    // Requests under way whose answers are shown.
    size_t countShownRequests() const;

    // True (and the id is marked as under way) when the name of this id is
    // neither known nor asked for yet.
    bool startNameLookup(uint32_t nId);
    bool isNameUnderWay(uint32_t nId) const { return m_asked.count(nId) != 0; }
    // Stops waiting for this name: events of the id show it as a number
    // until the answer comes (if it ever does).
    void stopWaitingForName(uint32_t nId);
    // Forgets the lookup of this id (it was never sent).
    void cancelNameLookup(uint32_t nId) { m_asked.erase(nId); }
    // Ends the lookup of this id with its name.
    void setName(uint32_t nId, const std::string& name);
    // Forgets every lookup under way: no more names will come.
    void clearLookups()
    {
        m_asked.clear();
        m_unwaited.clear();
    }
    // The entry's name, or its id as 0x%08x.
    std::string getNameOf(uint32_t nId) const;
    // Whether an entry of that name is known (learned from a listing, a
    // name lookup or an event).
    bool knowsName(const std::string& name) const;
    // The id that a command means by 'token': a number (decimal, 0x hex or
    // 0 octal), else a known name, else the hash of the name (entries
    // usually keep their hash).
    uint32_t resolveEntry(const std::string& token) const;

    // Events waiting for a scope name, oldest first, and since when the
    // oldest of them waits.
    std::deque<CQtxMessage::SEvent>& getHeldEvents() { return m_held; }
    std::chrono::steady_clock::time_point getHeldSince() const { return m_heldSince; }
    void setHeldSince(std::chrono::steady_clock::time_point t) { m_heldSince = t; }
    // Events the client reported as dropped ("N events dropped" of its own scope).
    void addDroppedEvents(long long n) { m_nDroppedEvents += n; }
    long long getDroppedEvents() const { return m_nDroppedEvents; }
    // Finished lists waiting for names, oldest first.
    std::deque<std::unique_ptr<SRequest>>& getFinishedLists() { return m_lists; }

    // The hex form of an id: 0x%08x.
    static std::string hexId(uint32_t nId);

private:
    long long m_nDroppedEvents = 0;
    int m_fd;
    int m_nNumber;
    bool m_bRegistered = false;
    std::string m_name;
    std::chrono::steady_clock::time_point m_connected;
    std::string m_dropReason;
    bool m_bWriteFailed = false;
    std::vector<unsigned char> m_in;
    std::vector<unsigned char> m_out;
    size_t m_nOutStart = 0;                      // written bytes at the front of m_out
    std::map<uint32_t, std::string> m_names;     // resolved entry names
    std::set<uint32_t> m_asked;                  // name lookups under way, events wait
    std::set<uint32_t> m_unwaited;               // name lookups under way, nothing waits
    std::deque<CQtxMessage::SEvent> m_held;
    std::chrono::steady_clock::time_point m_heldSince;
    std::map<uint8_t, SRequest> m_requests;      // by tag
    std::deque<SWaiting> m_waiting;
    std::deque<std::unique_ptr<SRequest>> m_lists;
    uint8_t m_nNextTag = 1;
    unsigned long m_nSequence = 0;
};

#endif
