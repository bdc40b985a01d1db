#ifndef CARCKIT_CENTRAL_DIRECTORY_H
#define CARCKIT_CENTRAL_DIRECTORY_H
// The central directory of a zip archive: its files (in archive order) and
// its folders (names without the trailing '/'). Read-only once built.
//
// Only simple archives are read: one disk, no archive comment, no
// encryption, no data descriptors, names of at most 256 bytes.
// The directory keeps using the stream it was built from; the stream must
// stay open while the directory is used.
#include "THmiList.h"
#include "THmiString.h"

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CArcKitEndOfCentralDirectoryRecord;
class CArcKitFileHeader;
class IHmiStream;

class CArcKitCentralDirectory {
public:
    ~CArcKitCentralDirectory();
    CArcKitCentralDirectory(const CArcKitCentralDirectory&) = delete;
    CArcKitCentralDirectory& operator=(const CArcKitCentralDirectory&) = delete;

    // Reads the directory of the archive in 'stream'; null (after a non-fatal
    // report) when it is not a supported archive. The caller owns the result.
    static CArcKitCentralDirectory* createFromStream(IHmiStream* stream);

    const THmiList<CArcKitFileHeader*>& getFiles() const { return m_files; }
    const THmiList<THmiString<char> >& getFolders() const { return m_folders; }
    const CArcKitEndOfCentralDirectoryRecord* getEndRecord() const { return m_pEndRecord.get(); }

    // The file of that name, or null. Leading '/' and '\\' of the request are
    // ignored; the rest must match the entry's name byte for byte.
    CArcKitFileHeader* getFile(const THmiString<char>& name) const;
    // Appends to 'out', in archive order, every file whose name starts with
    // 'folder' (leading separators ignored; a plain prefix test, so "abc"
    // also selects "abcd/x" and "" selects every file).
    void getFilesOfFolder(const std::string& folder, std::list<CArcKitFileHeader*>& out) const;

private:
    CArcKitCentralDirectory();

    THmiList<CArcKitFileHeader*> m_files;
    THmiList<THmiString<char> > m_folders;
    // Name -> first file of that name, for getFile: open addressing over a
    // power of two of slots, at most half of them used, so that building it
    // touches one small array instead of a node per name. A slot holds the
    // hash of the name and the file (null: a free slot).
    struct SNameSlot {
        size_t nHash;
        CArcKitFileHeader* p;
    };
    std::vector<SNameSlot> m_firstByName;
    std::unique_ptr<CArcKitEndOfCentralDirectoryRecord> m_pEndRecord;
};

#endif
