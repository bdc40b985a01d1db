#ifndef CSYSET_PAGE_IMAGE_H
#define CSYSET_PAGE_IMAGE_H
// Builds a settings-page image: items in table order, laid out as the page
// client reads them (SysetPageTypes.h). Used by the page writer, the tools and
// the tests.
#include <string>
#include <vector>

class CSysetPageImage {
public:
    CSysetPageImage() = default;

    // Appends an item with its raw page bytes (kind 0: 2 version bytes, then
    // the value). False when the id is there already or the size exceeds 65535.
    bool addItem(unsigned int id, const unsigned char* data, unsigned int length);
    // Replaces the value of an item (kind 0: the bytes after the version);
    // the length must stay as it is.
    bool setValue(unsigned int id, const unsigned char* value, unsigned int length);
    // The items of the built-in defaults: the whole items (kind 0) with
    // 'cbVersion', the adjustment block with 'adjVersion' in its byte 8, and
    // the keys at their full item size.
    bool addDefaults(unsigned short cbVersion, unsigned char adjVersion);

    bool hasItem(unsigned int id) const;
    // Bytes the image needs.
    unsigned int usedSize() const;
    // Writes the SYSETPAGE_SIZE-byte image (unused bytes 0). False when the
    // items do not fit.
    bool build(unsigned char* image) const;

private:
    struct SItem {
        unsigned int nId;
        std::vector<unsigned char> data;
    };
    std::vector<SItem> m_items;
};

#endif
