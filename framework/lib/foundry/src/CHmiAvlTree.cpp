/*
 * Stores byte records under 16-bit keys in an ordered container and serialises them to a stream.
 * Records can be walked in key order with getFirstKey and getNextKey. Each record is written as
 * key, length and bytes, and all records are written into one section prefixed by its total byte
 * count. loadData replaces the whole content. It checks each length against the bytes the stream
 * can still supply, and on any failure it leaves the tree empty.
 */
#include "CHmiAvlTree.h"

#include "CHmiBufferStream.h"
#include "HmiStreamIO.h"
#include "IHmiStream.h"

#include <new>

bool CHmiAvlTree::setRecord(unsigned short nKey, const void* pData, unsigned int nLength)
{
    if (pData == nullptr && nLength > 0) {
        return false;
    }
    try {
        const unsigned char* p = static_cast<const unsigned char*>(pData);
        std::vector<unsigned char> bytes;
        if (nLength > 0) {
            // Builds the copy before touching m_records. If the copy cannot be allocated, the
            // record under nKey keeps its old bytes.
            bytes.assign(p, p + nLength);
        }
        // Swap replaces an existing record of that key. An empty record is stored as a key with no
        // bytes, and exists() still reports it.
        m_records[nKey].swap(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CHmiAvlTree::getRecord(unsigned short nKey, IHmiStream* pOut) const
{
    auto it = m_records.find(nKey);
    if (it == m_records.end() || pOut == nullptr) {
        return false;
    }
    const std::vector<unsigned char>& v = it->second;
    size_t done = 0;
    // Repeats short writes until all bytes are out. A write that returns zero or less fails the
    // call, and the stream may then already hold part of the record.
    while (done < v.size()) {
        int w = pOut->write(v.data() + done, static_cast<unsigned int>(v.size() - done));
        if (w <= 0) {
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool CHmiAvlTree::getRecord(unsigned short nKey, const void*& pData, unsigned int& nLength) const
{
    auto it = m_records.find(nKey);
    if (it == m_records.end()) {
        return false;
    }
    // The pointer refers to the stored bytes. It stays valid only until this record is replaced or
    // removed, and it is null for an empty record.
    pData = it->second.empty() ? nullptr : it->second.data();
    nLength = static_cast<unsigned int>(it->second.size());
    return true;
}

bool CHmiAvlTree::removeRecord(unsigned short nKey)
{
    return m_records.erase(nKey) > 0;
}

bool CHmiAvlTree::exists(unsigned short nKey) const
{
    return m_records.find(nKey) != m_records.end();
}

void CHmiAvlTree::getKeys(std::vector<unsigned short>& keys) const
{
    keys.clear();
    keys.reserve(m_records.size());
    for (const auto& r : m_records) {
        keys.push_back(r.first);
    }
}

bool CHmiAvlTree::getFirstKey(unsigned short& nKey) const
{
    if (m_records.empty()) {
        return false;
    }
    nKey = m_records.begin()->first;
    return true;
}

bool CHmiAvlTree::getNextKey(unsigned short nAfter, unsigned short& nKey) const
{
    // upper_bound gives the first key strictly greater than nAfter. Feeding each result back in
    // walks every key once in ascending order.
    auto it = m_records.upper_bound(nAfter);
    if (it == m_records.end()) {
        return false;
    }
    nKey = it->first;
    return true;
}

bool CHmiAvlTree::storeRecord(IHmiStream* s, unsigned short nKey, const unsigned char* pData, unsigned int nLength) const
{
    if (!writeUInt16(s, nKey) || !writeUInt32(s, nLength)) {
        return false;
    }
    return nLength == 0 || s->write(pData, nLength) == static_cast<int>(nLength);
}

bool CHmiAvlTree::loadRecord(IHmiStream* s)
{
    unsigned short key = 0;
    unsigned int length = 0;
    if (!readUInt16(s, key) || !readUInt32(s, length)) {
        return false;
    }
    // If tell fails, the length cannot be checked against the stream, so the record is refused.
    long pos = s->tell();
    if (pos < 0) {
        return false;
    }
    // Check the length against what is there before taking memory for it.
    long limit = m_nLoadEnd >= 0 ? m_nLoadEnd : s->getSize();
    // m_nLoadEnd bounds records to the current section. For example, pos 100 and a section end of
    // 106 reject any length above 6. A negative limit means the size is unknown, and then no check
    // is made.
    if (limit >= 0 && static_cast<unsigned long>(length) > static_cast<unsigned long>(limit > pos ? limit - pos : 0)) {
        return false;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    unsigned int done = 0;
    while (done < length) {
        int r = s->read(bytes.data() + done, length - done);
        if (r <= 0) {
            return false;
        }
        done += static_cast<unsigned int>(r);
    }
    return setRecord(key, bytes.data(), length);
}

bool CHmiAvlTree::storeData(IHmiStream* s) const
{
    if (s == nullptr) {
        return false;
    }
    // The records go into a memory buffer first, because the section's byte count has to be
    // written before them.
    CHmiBufferStream section;
    for (const auto& r : m_records) {
        if (!storeRecord(&section, r.first, r.second.data(), static_cast<unsigned int>(r.second.size()))) {
            return false;
        }
    }
    // Section layout: a 32-bit byte count, then per record a 16-bit key, a 32-bit length and the
    // bytes. One 4-byte record therefore gives a count of 10.
    unsigned int n = section.getLength();
    return writeUInt32(s, n) && (n == 0 || s->write(section.getData(), n) == static_cast<int>(n));
}

bool CHmiAvlTree::loadData(IHmiStream* s)
{
    // Old content is dropped first, so a failed load never mixes old and new records.
    removeAll();
    if (s == nullptr) {
        return false;
    }
    unsigned int length = 0;
    if (!readUInt32(s, length)) {
        return false;
    }
    long start = s->tell();
    long size = s->getSize();
    // Refuses a section longer than the rest of the stream when the size is known. The section end
    // is then computed only from lengths that fit.
    if (start < 0 || (size >= 0 && static_cast<unsigned long>(length) > static_cast<unsigned long>(size > start ? size - start : 0))) {
        return false;
    }
    long end = start + static_cast<long>(length);
    m_nLoadEnd = end;
    bool ok = true;
    long pos = start;
    while (ok && pos < end) {
        ok = loadRecord(s);
        long next = s->tell();
        // Each record must move the position forward and stay inside the section. Without this
        // check, a stream that did not advance would loop forever.
        ok = ok && next > pos && next <= end;
        pos = next;
    }
    m_nLoadEnd = -1;
    if (!ok) {
        removeAll();
    }
    return ok;
}
