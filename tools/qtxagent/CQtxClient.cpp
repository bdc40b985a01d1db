// A connected trace client: requests under way and the entry names learnt.
#include "CQtxClient.h"

#include "QTX_api.h"

#include <cstdio>
#include <cstdlib>

void CQtxClient::setRegistered(const std::string& name)
{
    m_name = name;
    m_bRegistered = true;
}

void CQtxClient::queueOutput(const std::vector<unsigned char>& bytes)
{
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
}

// When every queued byte is written, the buffer is emptied. Otherwise the written front is erased
// only when it is at least 65536 bytes and at least half the buffer, so bytes are not moved after
// every short write. For example, 70000 written of 100000 erases the front; 70000 of 200000 does
// not.
void CQtxClient::consumeOutput(size_t n)
{
    m_nOutStart += n;
    if (m_nOutStart == m_out.size()) {
        m_out.clear();
        m_nOutStart = 0;
    } else if (m_nOutStart >= 65536 && m_nOutStart * 2 >= m_out.size()) {
        m_out.erase(m_out.begin(), m_out.begin() + long(m_nOutStart));
        m_nOutStart = 0;
    }
}

// Tags run 1..255 and skip 0. The search starts at m_nNextTag and steps past tags in use, wrapping
// 255 to 1 (255 % 255 + 1 = 1). The next search starts after the tag just given, so a freed tag is
// not reused at once. nSequence records the sending order for removeOldestCall.
uint8_t CQtxClient::addRequest(const SRequest& request)
{
    if (!hasFreeTag()) {
        return 0;
    }
    uint8_t tag = m_nNextTag;
    while (m_requests.count(tag) != 0) {
        tag = uint8_t(tag % 255 + 1);
    }
    m_nNextTag = uint8_t(tag % 255 + 1);
    SRequest& r = m_requests[tag] = request;
    r.nSequence = ++m_nSequence;
    return tag;
}

// Callback errors carry no tag, so the eReqCall with the lowest nSequence, the one sent first, is
// taken as the one answered. Nothing is removed when no call is under way.
void CQtxClient::removeOldestCall()
{
    auto oldest = m_requests.end();
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->second.eWhat == eReqCall && (oldest == m_requests.end() || it->second.nSequence < oldest->second.nSequence)) {
            oldest = it;
        }
    }
    if (oldest != m_requests.end()) {
        m_requests.erase(oldest);
    }
}

CQtxClient::SRequest* CQtxClient::findRequest(uint8_t tag)
{
    const auto it = m_requests.find(tag);
    return it != m_requests.end() ? &it->second : nullptr;
}

void CQtxClient::removeRequest(uint8_t tag)
{
    m_requests.erase(tag);
}

void CQtxClient::removeSetScope(uint32_t nId)
{
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->second.eWhat == eReqSetScope && it->second.nId == nId) {
            m_requests.erase(it);
            return;
        }
    }
}

size_t CQtxClient::countShownRequests() const
{
    size_t n = 0;
    for (const auto& entry : m_requests) {
        n += entry.second.bQuiet ? 0 : 1;
    }
    return n;
}

// An id counts as under way whether events wait for it (m_asked) or not (m_unwaited), so a lookup
// the agent stopped waiting for is never sent twice.
bool CQtxClient::startNameLookup(uint32_t nId)
{
    if (m_names.count(nId) != 0 || m_asked.count(nId) != 0 || m_unwaited.count(nId) != 0) {
        return false;
    }
    m_asked.insert(nId);
    return true;
}

void CQtxClient::stopWaitingForName(uint32_t nId)
{
    if (m_asked.erase(nId) != 0) {
        m_unwaited.insert(nId);
    }
}

void CQtxClient::setName(uint32_t nId, const std::string& name)
{
    m_names[nId] = name;
    m_asked.erase(nId);
    m_unwaited.erase(nId);
}

std::string CQtxClient::getNameOf(uint32_t nId) const
{
    const auto it = m_names.find(nId);
    return it != m_names.end() ? it->second : hexId(nId);
}

bool CQtxClient::knowsName(const std::string& name) const
{
    for (const auto& entry : m_names) {
        if (entry.second == name) {
            return true;
        }
    }
    return false;
}

// strtoull with base 0 accepts decimal, 0x hex and 0-prefixed octal. The whole token must be used
// and must fit in 32 bits, so "12ab" or "0x100000000" falls through to the known names and then to
// the hash.
uint32_t CQtxClient::resolveEntry(const std::string& token) const
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(token.c_str(), &end, 0);
    if (!token.empty() && *end == 0 && value <= 0xFFFFFFFFull) {
        return uint32_t(value);
    }
    for (const auto& entry : m_names) {
        if (entry.second == token) {
            return entry.first;
        }
    }
    return QTX_hash(token.c_str());
}

std::string CQtxClient::hexId(uint32_t nId)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", nId);
    return buf;
}
