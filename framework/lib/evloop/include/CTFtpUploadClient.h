#ifndef CTFTP_UPLOAD_CLIENT_H
#define CTFTP_UPLOAD_CLIENT_H
// CTFtpUploadClient: sends one local file to a TFTP server (write request,
// "octet" mode, 512-byte blocks in lock step with the acknowledgements).
//
//   CTFtpUploadClient client("192.168.1.1", 69, "log.bin", "/tmp/log.bin", onStatus);
//   client.startThread("TFtpUpload", 0, 0, true);   // init: file mapped, socket made
//   ... onStatus(eUploadReady) ...
//   client.startUpload();
//   ... onStatus(eUploadDone / eUploadFailed / eUploadAborted) ...
//   client.stopThread();                             // joins
//
// The thread reports eUploadReady, waits for startUpload, then sends the
// write request and the blocks; each wait for an answer lasts at most one
// second. The write request is sent at most cMaxRetries + 1 times. Each block
// has a retry counter of its own (it starts again at 0 when the block before
// was acknowledged): a block that goes unanswered is sent again, and the
// cMaxRetries + 1st transmission that goes unanswered ends the upload with
// eUploadFailed. An acknowledgement of another block than the one sent (a
// duplicate of an earlier one: the server resent it, or the network doubled
// it) does not make the client send again; it keeps waiting for the rest of
// the second (RFC 1123 4.2.3.1: answering duplicates would double every later
// block for the rest of the transfer). An ERROR packet from the
// server ends it with eUploadFailed at once; a stop (stopThread) between
// packets ends it with eUploadAborted. The status callback runs on the
// client's thread, exactly once with the outcome.
//
// The server's first answer fixes the transfer port (servers answer from a new
// port); datagrams from any other address, or from another port once the
// transfer port is known, are ignored. A file that needs more than 65535
// blocks (65535 * 512 bytes or more) is refused with eUploadFailed before
// anything is sent: block numbers are 16 bits on the wire. An empty file is
// sent as one empty block.
#include "COSMemoryMappedFile.h"
#include "COSSemaphore.h"
#include "COSSocket.h"
#include "COSThread.h"

#include <atomic>
#include <functional>
#include <string>

class CTFtpUploadClient : public COSThread {
public:
    enum EUploadStatus { eUploadReady = 0, eUploadDone = 1, eUploadFailed = 2, eUploadAborted = 3 };

    static const unsigned int cMaxRetries = 10;
    static const unsigned int cBlockSize = 512;
    static const unsigned int cMaxBlocks = 65535;

    CTFtpUploadClient(const char* host, unsigned int port, const char* remoteFile, const char* localFile,
                      std::function<void(EUploadStatus)> status);
    // Stops and joins the thread when it still runs.
    ~CTFtpUploadClient() override;

    // Lets the waiting thread begin the upload (once).
    void startUpload();

    // For an index below the block count: block index + 1 and its length.
    // Otherwise null and 0.
    const char* getBlock(unsigned int index, const char** ppData, unsigned int& len) const;

    // The number of blocks the file is sent in, and the size (after init).
    unsigned int getBlockCount() const { return m_nBlocks; }
    unsigned int getFileSize() const { return m_nSize; }
    // The port packets go to (the server's transfer port once it answered).
    unsigned int getPort() const { return m_nPort.load(); }
    // Blocks acknowledged so far (any thread; for progress displays).
    unsigned int getAckedBlocks() const { return m_nAcked.load(); }

protected:
    bool init() override;
    void run() override;
    void exit() override {}
    bool onStop(bool bSendKill) override;
    // A stop before startUpload must not leave the thread waiting for it.
    void wakeUp() override;

    bool sendTFtp_WRQ();
    bool sendTFtp_DATA(unsigned int block, const char* pData, unsigned int len);
    // The acknowledged block number, or -1 (time-out, wrong packet, ERROR
    // packet: then bError is set).
    int receiveTFtp_ACK(bool& bError);
    // The same, waiting at most nWaitMs (the rest of a transmission's second).
    int receiveTFtp_ACK(bool& bError, int nWaitMs);

private:
    std::string m_strRemoteFile;
    std::string m_strHost;
    std::atomic<unsigned int> m_nPort;
    std::string m_strLocalFile;
    std::function<void(EUploadStatus)> m_fnStatus;
    std::atomic<bool> m_bStop{false};
    COSMemoryMappedFile m_file;
    const char* m_pData = nullptr;
    unsigned int m_nSize = 0;
    unsigned int m_nBlocks = 0;
    COSSocket m_socket;
    COSSemaphore m_semStart{0};

    std::string m_strServerAddress;   // the host's dotted address: answers must come from it
    bool m_bPortKnown = false;        // the transfer port is fixed
    std::atomic<unsigned int> m_nAcked{0};
};

#endif
