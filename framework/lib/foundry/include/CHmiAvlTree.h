#ifndef CHMI_AVL_TREE_H
#define CHMI_AVL_TREE_H
// CHmiAvlTree: records (byte strings, possibly empty) keyed by 16-bit ids,
// with a canonical serialised image.
//
// Image (all numbers big-endian, as writeUInt16/writeUInt32 write them):
//   u32  L        byte length of the record section that follows
//   L bytes       the records, in ascending key order, each written by the
//                 storeRecord hook
// Base record form (the default hooks):
//   u16  key
//   u32  n        length of the data
//   n bytes       data
// An empty tree is the 4 bytes 00 00 00 00. Identical content always gives
// identical bytes. Because of the leading section length a store hook may
// leave records out (or write them in another form) and the loader still
// knows where the image ends: loadData calls the loadRecord hook until the
// section is consumed. On loading, a later record with the same key replaces
// an earlier one.
//
// loadData empties the tree first; on a malformed or truncated image (a
// record running past the section, a hook that fails or reads nothing, a
// section longer than the stream) it returns false and leaves the tree empty.
//
// Copying copies the records. Not thread-safe: callers lock.
#include <map>
#include <vector>

class IHmiStream;

class CHmiAvlTree {
public:
    CHmiAvlTree() = default;
    virtual ~CHmiAvlTree() = default;
    CHmiAvlTree(const CHmiAvlTree&) = default;
    CHmiAvlTree& operator=(const CHmiAvlTree&) = default;

    // Sets or replaces a record. False for null data with a non-zero length or
    // when out of memory (the tree is then unchanged).
    bool setRecord(unsigned short nKey, const void* pData, unsigned int nLength);
    // Writes the record's bytes to the stream at its position (the stream is
    // not rewound). False when the record is missing or the write fails.
    bool getRecord(unsigned short nKey, IHmiStream* pOut) const;
    // The record's bytes in place (null for an empty record), valid until the
    // record is changed or removed. False when missing.
    bool getRecord(unsigned short nKey, const void*& pData, unsigned int& nLength) const;
    // False when the record did not exist.
    bool removeRecord(unsigned short nKey);
    bool exists(unsigned short nKey) const;
    unsigned int getCount() const { return static_cast<unsigned int>(m_records.size()); }
    void removeAll() { m_records.clear(); }

    // All keys in ascending order (the vector is replaced).
    void getKeys(std::vector<unsigned short>& keys) const;
    // Ascending walk: the smallest key / the smallest key above nAfter.
    bool getFirstKey(unsigned short& nKey) const;
    bool getNextKey(unsigned short nAfter, unsigned short& nKey) const;

    // Writes the image at the stream's position. False when a hook or a write fails.
    bool storeData(IHmiStream* s) const;
    // Reads an image from the stream's position (see above).
    bool loadData(IHmiStream* s);

    bool operator==(const CHmiAvlTree& o) const { return m_records == o.m_records; }
    bool operator!=(const CHmiAvlTree& o) const { return m_records != o.m_records; }

protected:
    // Writes one record; called by storeData for every record in ascending key
    // order. The default writes the base record form. An override may write
    // nothing for a record (and return true) to leave it out.
    virtual bool storeRecord(IHmiStream* s, unsigned short nKey, const unsigned char* pData, unsigned int nLength) const;
    // Reads one record at the stream's position and enters it (setRecord);
    // called by loadData until the record section is consumed. The default
    // reads the base record form. An override must consume at least one byte
    // and may step back and call this base form for some records.
    virtual bool loadRecord(IHmiStream* s);
    // While loadData runs: the stream position where the record section ends
    // (hooks must not read beyond it); -1 otherwise.
    long getLoadEnd() const { return m_nLoadEnd; }

private:
    std::map<unsigned short, std::vector<unsigned char>> m_records;
    long m_nLoadEnd = -1;
};

#endif
