#ifndef SYSET_PAGE_TYPES_H
#define SYSET_PAGE_TYPES_H
// Settings page: sizes, result codes, item-id layout and the shared access
// object, common to the page client, the page writer and the tools.
//
// Page image (integers little-endian):
//   offset 0      1 byte   format, 1
//   offset 1      2 bytes  L, length of the lookup table in bytes
//   offset 3      L bytes  L / 6 entries {item id (4 bytes), item size (2 bytes)}
//   offset 3 + L  ...      the items' data, one after another in table order
//
// Item id kinds (bits 31-30):
//   0  whole item; its first 2 bytes are its data version, the value follows
//   1  field of a kind-0 item: bits 28-23 parent id, bits 22-11 byte offset in
//      the parent's value, bit 29 buffer flag; with the flag bits 10-0 are the
//      length, without it the field is one byte and bits 10-3 its bit mask
//   2  byte range of the page's first kind-2 item: bits 29-16 offset, bits
//      15-0 length; the data version is byte 8 of that item's data
//   3  whole item without data version
#define SYSETPAGE_VERSION_TEXT "1.3,D=0"

enum {
    SYSETPAGE_SIZE = 8192,        // bytes of the page and of a snapshot
    SYSETPAGE_FORMAT = 1,
    SYSETPAGE_HEADER_SIZE = 3,
    SYSETPAGE_TABLE_ENTRY_SIZE = 6
};

// Result codes of every SysetPageGet* and SysetPageGetSh* function.
enum ESysetResult {
    SYSET_OK = 0,
    SYSET_NO_ITEM = 1,               // no such item
    SYSET_VALUE_TOO_LONG = 2,        // value longer than 4 bytes (value getters)
    SYSET_NOT_INITIALISED = 3,       // page format is not 1 / nothing parsed
    SYSET_VERSION_MISMATCH = 4,
    SYSET_NOT_MAPPED = 5,            // page not mapped, or nothing to attach to
    SYSET_ACCESS_ATTACH_FAILED = 6,  // access object could not be attached
    SYSET_ACCESS_LOCK_FAILED = 7,
    SYSET_BAD_FORMAT = 8,            // the refreshed snapshot (or an item in it) is malformed
    SYSET_BUFFER_TOO_SMALL = 9,
    SYSET_NO_MAPPED_ID = 10,         // mapped reads: the item does not exist in that version
    SYSET_INVALID = 11               // invalid argument, local lock failed, or not attached
};

// Item id helpers.
inline unsigned int SysetId_kind(unsigned int id) { return id >> 30; }
inline unsigned int SysetId_fieldParent(unsigned int id) { return (id >> 23) & 0x3Fu; }
inline unsigned int SysetId_fieldOffset(unsigned int id) { return (id >> 11) & 0xFFFu; }
inline bool SysetId_fieldIsBuffer(unsigned int id) { return ((id >> 29) & 1u) != 0; }
inline unsigned int SysetId_fieldLength(unsigned int id) { return SysetId_fieldIsBuffer(id) ? (id & 0x7FFu) : 1u; }
inline unsigned int SysetId_fieldMask(unsigned int id) { return (id >> 3) & 0xFFu; }
inline unsigned int SysetId_rangeOffset(unsigned int id) { return (id >> 16) & 0x3FFFu; }
inline unsigned int SysetId_rangeLength(unsigned int id) { return id & 0xFFFFu; }
inline unsigned int SysetId_makeBitField(unsigned int parent, unsigned int offset, unsigned int mask)
{
    return 0x40000000u | ((parent & 0x3Fu) << 23) | ((offset & 0xFFFu) << 11) | ((mask & 0xFFu) << 3);
}
inline unsigned int SysetId_makeBufferField(unsigned int parent, unsigned int offset, unsigned int length)
{
    return 0x60000000u | ((parent & 0x3Fu) << 23) | ((offset & 0xFFFu) << 11) | (length & 0x7FFu);
}
inline unsigned int SysetId_makeRange(unsigned int offset, unsigned int length)
{
    return 0x80000000u | ((offset & 0x3FFFu) << 16) | (length & 0xFFFFu);
}

enum { SYSETPAGE_INDEXED_IDS = 64 };  // whole items 0..63 (the parents of fields)

// A page image and its parsed header (see SysetPageGet_init).
struct SSysetPage {
    const unsigned char* pImage;  // SYSETPAGE_SIZE bytes
    unsigned char nFormat;        // 1 once parsed, 0 otherwise
    unsigned short nTableLength;  // L
    const unsigned char* pTable;  // pImage + 3
    // Where the first table entry of each id 0..63 has its data (0: no such
    // entry before the table walk leaves the page), and its size.
    unsigned short aIndexOffset[SYSETPAGE_INDEXED_IDS];
    unsigned short aIndexSize[SYSETPAGE_INDEXED_IDS];
};

// The shared access object (format 2). Its lock is not inside it: readers and
// writers lock the object itself through their own opening of it (see
// SysetShAccObj.h), so the system releases the lock of a process that dies.
// The writer keeps the page as it was before each change in aBackup and marks
// the change in nState until it is complete: when a writer dies half-way,
// readers copy the backup, and the next writer puts it back on the page.
enum : unsigned int {
    SYSET_ACCOBJ_MAGIC = 0x4F415953u,  // "SYAO"
    SYSET_ACCOBJ_FORMAT = 2u,
    SYSET_ACCOBJ_WHOLE = 0u,           // nState: the page is whole
    SYSET_ACCOBJ_CHANGING = 1u         // nState: a change is under way; aBackup holds the page before it
};
struct SSysetShAccObj {
    unsigned int nMagic;          // SYSET_ACCOBJ_MAGIC
    unsigned int nFormat;         // SYSET_ACCOBJ_FORMAT
    unsigned int nChangeCounter;
    unsigned int nChangeTime;     // seconds since the epoch
    unsigned int nState;          // SYSET_ACCOBJ_WHOLE or SYSET_ACCOBJ_CHANGING
    unsigned int nReserved;
    unsigned char aBackup[SYSETPAGE_SIZE];
};

// Change attributes of the shared page.
struct SSysetChangeAttr {
    unsigned int nChangeCounter;
    unsigned int nChangeTime;
};

#endif
