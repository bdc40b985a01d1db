#ifndef CHMI_REG_IMAGE_H
#define CHMI_REG_IMAGE_H
// CHmiRegImage: the committed values of one application, kept as the image
// CHmiRegTree stores (record codes ascending, no empty records; integers in
// the compact form) together with the offset of every record, so a value is
// found by a binary search over the offsets. About 10 bytes per integer
// value instead of a tree node and a heap block per record.
//
// Read-only between assignments. Not thread-safe: callers lock.
#include "CHmiRegTree.h"

#include <cstdint>
#include <vector>

class CHmiBufferStream;
class IHmiStream;

class CHmiRegImage {
public:
    CHmiRegImage() = default;

    // Takes the image of 'tree'. False (and nothing changed) when it cannot be
    // serialised or memory runs out.
    bool assign(const CHmiRegTree& tree);
    // Takes an image as CHmiRegTree::storeData writes it. False (and nothing
    // changed) for anything else: codes out of order or repeated, empty
    // records, records running past the section, bytes after it.
    bool assign(const CHmiBufferStream& image);
    void clear();

    // The image bytes (an empty tree's image is 00 00 00 00).
    const unsigned char* getData() const { return m_bytes.data(); }
    unsigned int getLength() const { return static_cast<unsigned int>(m_bytes.size()); }
    bool sameImage(const CHmiBufferStream& image) const;

    unsigned int getCount() const { return static_cast<unsigned int>(m_offsets.size()); }
    bool exists(unsigned short nCode) const;
    // Appends the record's bytes to 'pOut' at its position (an integer as the
    // 4 bytes of writeUInt32). False when missing or the write fails.
    bool getRecord(unsigned short nCode, IHmiStream* pOut) const;
    // All codes in ascending order (the vector is replaced).
    void getKeys(std::vector<unsigned short>& keys) const;
    // Replaces 'tree' with the values. False when memory runs out.
    bool loadInto(CHmiRegTree& tree) const;

private:
    struct SRecord {
        unsigned short nCode;        // with its type (compact integers as type 1)
        const unsigned char* pData;  // value bytes in the image
        unsigned int nLength;        // 2 for a compact integer, 4 for a long one
    };
    // The record at an offset of the index.
    SRecord recordAt(uint32_t nOffset) const;
    // Position in m_offsets of the record with that code, or -1.
    long find(unsigned short nCode) const;
    // Writes the record's value as the tree holds it.
    static bool valueBytes(const SRecord& r, std::vector<unsigned char>& out);

    std::vector<unsigned char> m_bytes{0, 0, 0, 0};
    std::vector<uint32_t> m_offsets;
};

#endif
