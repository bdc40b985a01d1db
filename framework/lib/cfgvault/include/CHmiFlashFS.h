#ifndef CHMI_FLASH_FS_H
#define CHMI_FLASH_FS_H
// CHmiFlashFS: the registry store on flash.
//
// The records live in memory (m_tree); flush() writes all of them as one
// file. Three files: the base path, base path + ".0" and base path + ".1".
// The first write on a fresh medium goes to the base file, from then on the
// two numbered files alternate, so the copy holding the last good state is
// never the one being written. Each file:
//   u32   CRC-32 of the rest (writeUInt32)
//   ...   CHmiRegStream container of: tree image, u32 session (writeUInt32)
// Opening takes the readable numbered copy with the higher session, else the
// base file; a file with a wrong CRC, a short file, a failed expansion or a
// tree image that does not load counts as absent, so a copy that cannot be
// used never hides (and gets the older copy overwritten) the one that can.
// Data of another build version are dropped at open.
//
// Durability: a flush writes the whole file, syncs it to the medium before
// closing it and, when the file was newly created, syncs the directory. Files
// are created with permissions 0600.
//
// Speed: the store keeps the bytes of the file it last built (m_file), the
// place and CRC-32 of every record in it (m_pieces) and the keys stored since
// (m_dirty). A flush patches only the records that were stored since into
// m_file, combines the file's CRC from the per-record CRCs and writes m_file
// with one write. Every change of m_tree goes through store() (which marks
// the key) or through open()/cleanUp() (which rebuild or drop m_file).
//
// No lock of its own: the owner serialises the calls.
#include "CHmiAvlTree.h"
#include "CHmiBufferStream.h"
#include "CHmiRegStream.h"
#include "IHmiRegFS.h"
#include "THmiString.h"

#include <vector>

class CHmiBufferStream;

class CHmiFlashFS : public IHmiRegFS {
public:
    // Record key of the build version (4 bytes, host byte order).
    static constexpr unsigned short BUILD_VERSION_KEY = 0xFFFF;

    // Outcome of reading one store file.
    enum EReadResult {
        eReadOk = 0,
        eReadMissing,  // absent or not readable
        eReadShort,    // fewer than 4 bytes
        eReadBadCrc,   // CRC mismatch
        eReadBadData,  // container empty, expansion failed or payload below 4 bytes
        eReadBadImage  // CRC and container fine, but the tree image does not load
    };
    struct SFileInfo {
        EReadResult eResult = eReadMissing;
        long nFileSize = -1;
        unsigned int nStoredCrc = 0;
        unsigned int nComputedCrc = 0;
        int nMethod = -1;          // container method byte, -1 when not read
        unsigned int nSession = 0; // valid with eReadOk
    };

    // Not for use: reports and leaves an unusable, closed store.
    CHmiFlashFS();
    CHmiFlashFS(const char* basePath, unsigned int buildVersion);
    ~CHmiFlashFS() override;
    CHmiFlashFS(const CHmiFlashFS&) = delete;
    CHmiFlashFS& operator=(const CHmiFlashFS&) = delete;

    bool open(bool bDelete) override;
    void close() override;
    bool load(unsigned short key, IHmiStream* pOut) override;
    bool store(unsigned short key, const void* pData, unsigned int nLength) override;
    bool flush(bool bForce) override;

    // -1: base path, 0: ".0", 1: ".1"; null for anything else.
    const char* getPath(int iVersion) const;
    // Empties the records and the last image.
    void cleanUp();
    // Reads one store file: its session and the tree image (without the
    // session) into 'out'. Traces the outcome.
    bool doOpen(unsigned int& session, const char* path, CHmiBufferStream& out);

    bool isOpen() const { return m_bOpen; }
    // The file the next flush writes (-1, 0, 1).
    int getVersion() const { return m_iVersion; }
    unsigned int getSession() const { return m_nSession; }
    unsigned int getBuildVersion() const { return m_nBuildVersion; }
    const CHmiAvlTree& getTree() const { return m_tree; }

    // Reads and checks one store file without tracing (for tools).
    static EReadResult readFile(const char* path, SFileInfo& info, CHmiBufferStream& image);
    // The choice made at open from the readability and sessions of ".0" (A),
    // ".1" (B) and the base file: returns the file taken (-1 base, 0, 1, or
    // -2 for none) and sets nextVersion to the file the next flush writes.
    static int selectCopy(bool bReadA, unsigned int sessionA, bool bReadB, unsigned int sessionB,
                          bool bReadBase, int& nextVersion);

private:
    // One record of m_tree as it stands in m_file.
    struct SPiece {
        unsigned short nKey;
        unsigned int nOffset; // of the record's key in m_file
        unsigned int nLength; // key, length field and data
        unsigned int nCrc;    // CRC-32 of those bytes
        unsigned int nOp;     // CRC combination operator for nLength bytes
    };

    // Builds m_file and m_pieces from every record of m_tree. False when
    // memory runs out (m_file is then dropped).
    bool buildFile();
    // Brings m_file in line with m_tree: rebuilt when it is not built,
    // otherwise only the stored keys are patched in. bChanged tells whether
    // any record byte of m_file changed. False when memory runs out.
    bool updateFile(bool& bChanged);
    // Puts the record 'nKey' (absent: removes it) at piece position 'at'.
    void placeRecord(size_t at, unsigned short nKey, bool bHas, const void* pData, unsigned int nLength);
    // The CRC-32 of everything after the CRC field, from the pieces.
    unsigned int fileCrc() const;
    void dropFile();
    bool writeFile(const char* path, unsigned int session);

    unsigned int m_nSession;
    bool m_bOpen;
    int m_iVersion;
    THmiString<char> m_strPaths[3];
    CHmiAvlTree m_tree;
    unsigned int m_nBuildVersion;
    // The file as last built: CRC, method byte 0, tree image, session.
    std::vector<unsigned char> m_file;
    std::vector<SPiece> m_pieces;        // records of m_file, by key
    std::vector<unsigned short> m_dirty; // keys stored since m_file was updated
    bool m_bFileBuilt = false;           // m_file holds m_tree except m_dirty
    // The records of m_file are those of the file last written, or of the
    // copy taken at open: an ordinary flush has nothing to write.
    bool m_bFileOnMedium = false;
};

#endif
