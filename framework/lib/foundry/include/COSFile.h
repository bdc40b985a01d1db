#ifndef COS_FILE_H
#define COS_FILE_H
// COSFile: a file of the file system, opened through a file descriptor.
//
// Open modes (combine with |):
//   eRead     0x04  read access
//   eWrite    0x08  write access
//   eCreate   0x10  create the file when it is missing (permissions 0644,
//                   less the umask; 0600 with ePrivate)
//   eBinary   0x20  accepted for compatibility; files are always binary
//   eTruncate 0x40  empty an existing file (needs eWrite)
//   eAppend   0x80  every write goes to the end (needs eWrite)
//   ePrivate  0x100 a file created by this open gets permissions 0600
//   eNoFollow 0x200 refuse a path whose last component is a symbolic link
// eReadOnly (0x24 = 36) is eRead | eBinary, the usual read-only open;
// eCreateWrite is eWrite | eCreate | eTruncate | eBinary.
// A mode without eRead and eWrite, or with eTruncate/eAppend but no eWrite,
// is refused.
//
// The last argument of open is the sharing wish of the original platform; it
// has no effect here (0 or 1 are both fine).
//
// Every operation returns its failure; nothing throws. Not thread-safe: one
// thread at a time per object.
class COSFile {
public:
    enum EOpenMode {
        eRead = 0x04,
        eWrite = 0x08,
        eCreate = 0x10,
        eBinary = 0x20,
        eTruncate = 0x40,
        eAppend = 0x80,
        ePrivate = 0x100,
        eNoFollow = 0x200,
        eReadOnly = eRead | eBinary,
        eCreateWrite = eWrite | eCreate | eTruncate | eBinary
    };
    enum ESeek { eSeekBegin = 0, eSeekCurrent = 1, eSeekEnd = 2 };

    COSFile() = default;
    ~COSFile();
    COSFile(const COSFile&) = delete;
    COSFile& operator=(const COSFile&) = delete;

    // Opens the file (closing one that is open). False on a bad mode or when
    // the system refuses.
    bool open(const char* path, unsigned int mode, int nShare = 0);
    bool isOpen() const { return m_fd >= 0; }
    // Reads up to nCount bytes, repeating until they are all there or the
    // file ends. Returns the bytes read (0 at the end) or -1 on an error.
    // read and _read are the same operation.
    int _read(void* pBuffer, unsigned int nCount);
    int read(void* pBuffer, unsigned int nCount) { return _read(pBuffer, nCount); }
    // Writes all nCount bytes; returns nCount or -1.
    int write(const void* pBuffer, unsigned int nCount);
    // Size in bytes, or -1 when not open.
    long getSize() const;
    // Moves the position; false on an error or a position before the start.
    bool seek(long nOffset, ESeek eFrom = eSeekBegin);
    // The position, or -1.
    long tell() const;
    // Writes the file's data to the medium (fsync).
    bool sync();
    // Closes; false when not open or when closing reports an error.
    bool close();
    int getHandle() const { return m_fd; }

    // Whether the path names an existing file (anything but a directory).
    static bool exist(const char* path);
    // Makes the directory entry of 'path' durable: syncs the folder that holds
    // it (a newly created, renamed or removed file survives a power cut only
    // once its folder is synced). False when the folder cannot be opened or synced.
    static bool syncDirectoryOf(const char* path);

private:
    int m_fd = -1;
};

// Removes a file. True when it was removed; false when it did not exist or
// could not be removed.
bool deleteFile(const char* path);

#endif
