#ifndef CQTX_CLIENT_H
#define CQTX_CLIENT_H
// CQtxClient: one connected trace client as the agent keeps track of it:
// its socket and unread input, its registered name, and the requests under
// way. Every request carries a tag (1..255) that the client's answer brings
// back; tags go round and skip those still in use.
//
// Entry names: the agent asks the client for the name of every id it is
// about to show. Events of a scope whose name is under way are held back and
// finished scope/callback lists wait until every name is known, so output
// keeps its order and shows names. A lookup that fails leaves the id as its
// hex number.
#include "CQtxMessage.h"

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
    };

    CQtxClient(int fd, int nNumber) : m_fd(fd), m_nNumber(nNumber) {}

    int getFd() const { return m_fd; }
    // Marks the socket closed (the agent closes it).
    void setClosed() { m_fd = -1; }
    bool isOpen() const { return m_fd >= 0; }
    int getNumber() const { return m_nNumber; }
    bool isRegistered() const { return m_bRegistered; }
    const std::string& getName() const { return m_name; }
    void setRegistered(const std::string& name);
    // Bytes read and not handled yet.
    std::vector<unsigned char>& getInput() { return m_in; }

    // Keeps the request under a free tag and returns the tag.
    uint8_t addRequest(const SRequest& request);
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
    // Ends the lookup of this id with its name.
    void setName(uint32_t nId, const std::string& name);
    // Forgets every lookup under way: no more names will come.
    void clearLookups() { m_asked.clear(); }
    // The entry's name, or its id as 0x%08x.
    std::string getNameOf(uint32_t nId) const;
    // Whether an entry of that name is known (learned from a listing, a
    // name lookup or an event).
    bool knowsName(const std::string& name) const;
    // The id that a command means by 'token': a number (decimal, 0x hex or
    // 0 octal), else a known name, else the hash of the name (entries
    // usually keep their hash).
    uint32_t resolveEntry(const std::string& token) const;

    // Events waiting for a scope name, oldest first.
    std::deque<CQtxMessage::SEvent>& getHeldEvents() { return m_held; }
    // Finished lists waiting for names, oldest first.
    std::deque<std::unique_ptr<SRequest>>& getFinishedLists() { return m_lists; }

    // The hex form of an id: 0x%08x.
    static std::string hexId(uint32_t nId);

private:
    int m_fd;
    int m_nNumber;
    bool m_bRegistered = false;
    std::string m_name;
    std::vector<unsigned char> m_in;
    std::map<uint32_t, std::string> m_names;     // resolved entry names
    std::set<uint32_t> m_asked;                  // name lookups under way
    std::deque<CQtxMessage::SEvent> m_held;
    std::map<uint8_t, SRequest> m_requests;      // by tag
    std::deque<std::unique_ptr<SRequest>> m_lists;
    uint8_t m_nNextTag = 1;
};

#endif
