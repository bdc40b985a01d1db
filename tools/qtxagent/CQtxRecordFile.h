#ifndef CQTX_RECORD_FILE_H
#define CQTX_RECORD_FILE_H
// CQtxRecordFile: the files of a recording folder and the one being
// written. A file is named "qtx-YYYYMMDDTHHMMSSZ-NNNNNN.dlt": the time its
// first message was written (UTC) and a sequence number that grows by one
// per file, also across runs of the agent; the oldest file has the lowest.
//
// A file is only ever appended to by the run that created it (O_EXCL): a
// new run starts a new file. A write that goes through only in part (a full
// disk) is cut back to the last whole message, so a file always ends with a
// whole message; cutTornEnd() does the same for a file a killed agent left.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CQtxRecordFile {
public:
    struct SEntry {
        unsigned long nSequence = 0;
        std::string path;
    };

    CQtxRecordFile() = default;
    ~CQtxRecordFile();
    CQtxRecordFile(const CQtxRecordFile&) = delete;
    CQtxRecordFile& operator=(const CQtxRecordFile&) = delete;

    // Creates the file of this sequence number and time in 'dir' with its
    // first message: the file is written under a name ending in ".part" and
    // takes its name with that message in it, so that a recording file is
    // never empty (DLT tools refuse an empty file). False (errno set) when
    // it cannot.
    bool create(const std::string& dir, unsigned long nSequence, std::time_t start,
                const std::vector<unsigned char>& first);
    // Appends whole messages; false (errno set) when they did not all go,
    // the file then ends with the last whole message before them.
    bool append(const unsigned char* pData, size_t nLength);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    uint64_t getSize() const { return m_nSize; }
    const std::string& getPath() const { return m_path; }

    // Removes the ".part" files a killed agent left in 'dir'.
    static void removeUnfinished(const std::string& dir);
    // The recording files in 'dir', oldest first.
    static std::vector<SEntry> list(const std::string& dir);
    // Cuts a file back to its last whole message (a message a kill tore);
    // true when the file is whole now.
    static bool cutTornEnd(const std::string& path);
    // The length of the whole messages at the start of 'data'.
    static size_t wholeLength(const unsigned char* pData, size_t nLength);

private:
    int m_fd = -1;
    uint64_t m_nSize = 0;
    std::string m_path;
};

#endif
