/*
 * Uploads one local file to a TFTP server from its own thread, in octet mode, one block at a time
 * with a wait for each acknowledgement. init maps the file and opens a datagram socket; run
 * announces eUploadReady, waits for startUpload, sends the write request and then the blocks, and
 * reports the outcome once through m_fnStatus. receiveTFtp_ACK accepts only answers from the
 * resolved server address and fixes the server's transfer port from its first answer. onStop sets
 * m_bStop and wakeUp gives the start semaphore, so a thread still waiting ends with
 * eUploadAborted.
 */
#include "CTFtpUploadClient.h"

#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiDeadline.h"
#include "EvLoopTrace.h"
#include "HmiStreamIO.h"

#include <cstring>

QTX_SCOPE(EvLoop_CTFtpUploadClient, 60);

namespace {

// TFTP opcodes for write request, data, acknowledgement and error.
enum { eOpWRQ = 2, eOpDATA = 3, eOpACK = 4, eOpERROR = 5 };
const unsigned int kReceiveBuffer = 4096;
// Time given to each answer, in ms; also the whole wait for one block's acknowledgement in run.
const int kAnswerWaitMs = 1000;
// The bytes of an empty file: a valid address for its one empty block.
const char kNoBytes[1] = {0};

} // namespace

CTFtpUploadClient::CTFtpUploadClient(const char* host, unsigned int port, const char* remoteFile,
                                     const char* localFile, std::function<void(EUploadStatus)> status)
    : m_strRemoteFile(remoteFile != nullptr ? remoteFile : ""),
      m_strHost(host != nullptr ? host : ""),
      m_nPort(port),
      m_strLocalFile(localFile != nullptr ? localFile : ""),
      m_fnStatus(std::move(status))
{
}

CTFtpUploadClient::~CTFtpUploadClient()
{
    stopThread();
}

void CTFtpUploadClient::startUpload()
{
    m_semStart.give();
}

bool CTFtpUploadClient::onStop(bool)
{
    m_bStop = true;
    return true;
}

void CTFtpUploadClient::wakeUp()
{
    m_semStart.give();
}

const char* CTFtpUploadClient::getBlock(unsigned int index, const char** ppData, unsigned int& len) const
{
    const char* p = nullptr;
    len = 0;
    // An out-of-range index or an unmapped file gives a null pointer and length 0.
    if (index < m_nBlocks && m_pData != nullptr) {
        const unsigned long long offset = static_cast<unsigned long long>(index) * cBlockSize;
        p = m_pData + offset;
        const unsigned long long left = m_nSize - offset;
        // Every block is full except the last: for a file of one block plus 100 bytes, index 1
        // gives 100.
        len = static_cast<unsigned int>(left < cBlockSize ? left : cBlockSize);
    }
    if (ppData != nullptr) {
        *ppData = p;
    }
    return p;
}

bool CTFtpUploadClient::init()
{
    if (!m_file.load(m_strLocalFile.c_str())) {
        QTX_WARNING(EvLoop_CTFtpUploadClient, "[TFtp] open failed: '%s'", m_strLocalFile.c_str());
        return false;
    }
    m_nSize = m_file.getSize();
    // An empty file maps to no memory; it is still sent, as one empty block.
    m_pData = m_nSize > 0 ? static_cast<const char*>(m_file.getData()) : kNoBytes;
    if (m_pData == nullptr) {
        return false;
    }
    // Always one more than the count of full blocks, since TFTP ends a transfer with a block
    // shorter than full: a file of exactly two blocks is sent as three, the last one empty.
    m_nBlocks = m_nSize / cBlockSize + 1;
    const bool bOk = m_socket.create("", 0, COSSocket::eTypeDatagram, true);
    QTX_TRACE(EvLoop_CTFtpUploadClient, "[TFtp] socket create returned: %s", bOk ? "true" : "false");
    return bOk;
}

bool CTFtpUploadClient::sendTFtp_WRQ()
{
    QTX_TRACE(EvLoop_CTFtpUploadClient, "[TFtp] send WRQ\n");
    CHmiBufferStream packet;
    static const char kMode[] = "octet";
    // Request layout: opcode, the remote name with its zero byte, then "octet" with its zero byte,
    // since sizeof counts it.
    const bool bBuilt = writeUInt16(&packet, eOpWRQ) &&
                        packet.write(m_strRemoteFile.c_str(), static_cast<unsigned int>(m_strRemoteFile.size() + 1)) ==
                            static_cast<int>(m_strRemoteFile.size() + 1) &&
                        packet.write(kMode, sizeof kMode) == static_cast<int>(sizeof kMode);
    // Succeeds only when the whole datagram went out in one send.
    return bBuilt && m_socket.sendTo(packet.getData(), packet.getLength(), m_strHost.c_str(), m_nPort.load()) ==
                         static_cast<int>(packet.getLength());
}

bool CTFtpUploadClient::sendTFtp_DATA(unsigned int block, const char* pData, unsigned int len)
{
    // Traces only every 1024th block.
    if ((block & 0x3FF) == 0) {
        QTX_TRACE(EvLoop_CTFtpUploadClient, "[TFtp] send DATA %d\n", static_cast<int>(block));
    }
    CHmiBufferStream packet;
    // Block numbers go out modulo 65536; an empty block is the 4-byte header alone.
    bool bBuilt = writeUInt16(&packet, eOpDATA) && writeUInt16(&packet, static_cast<unsigned short>(block & 0xFFFF));
    if (bBuilt && len != 0) {
        bBuilt = packet.write(pData, len) == static_cast<int>(len);
    }
    return bBuilt && m_socket.sendTo(packet.getData(), packet.getLength(), m_strHost.c_str(), m_nPort.load()) ==
                         static_cast<int>(packet.getLength());
}

int CTFtpUploadClient::receiveTFtp_ACK(bool& bError)
{
    return receiveTFtp_ACK(bError, kAnswerWaitMs);
}

int CTFtpUploadClient::receiveTFtp_ACK(bool& bError, int nWaitMs)
{
    bError = false;
    unsigned char buffer[kReceiveBuffer];
    // One deadline for the whole call, so ignored datagrams do not extend it.
    const CHmiDeadline deadline(nWaitMs > 0 ? static_cast<unsigned long long>(nWaitMs) : 0ULL);
    int recvSize = -1;
    for (;;) {
        const int nReady = m_socket.select(true, deadline.remainingPollMs());
        const bool bSelectOk = nReady >= 0;
        if (!bSelectOk) {
            HMI_ASSERT_COMMENT(bSelectOk, "[TFtp] SOCKET_ERROR in select call.");
            return -1;
        }
        // Time-out: -1 without bError, which callers treat as a reason to send again.
        if (nReady == 0) {
            return -1;
        }
        THmiString<char> fromHost;
        unsigned int fromPort = 0;
        recvSize = m_socket.receiveFrom(buffer, sizeof buffer, fromHost, fromPort);
        if (recvSize == -1) {
            QTX_WARNING(EvLoop_CTFtpUploadClient,
                        "[TFTP] recv returned error code, although previous select signaled readable. Ignoring.\n");
            return -1;
        }
        // Only the server's answers count: another sender, or another port of
        // the server once the transfer port is fixed, is not this transfer's
        // peer, and its datagram is dropped without ending the wait.
        const bool bFromServer = fromPort != 0 && m_strServerAddress == fromHost.c_str();
        if (!bFromServer || (m_bPortKnown && fromPort != m_nPort.load())) {
            QTX_TRACE(EvLoop_CTFtpUploadClient, "[TFtp] ignored datagram from %s:%u", fromHost.c_str(), fromPort);
            continue;
        }
        // The server answers from its own transfer port; the first accepted answer fixes m_nPort,
        // and from then on datagrams from other ports are dropped.
        if (!m_bPortKnown) {
            m_bPortKnown = true;
            if (fromPort != m_nPort.load()) {
                QTX_TRACE(EvLoop_CTFtpUploadClient, "[TFTP] peer responded on port %d. switching.",
                          static_cast<int>(fromPort));
                m_nPort = fromPort;
            }
        }
        break;
    }
    // Four bytes hold an opcode and a block number or error code.
    if (!HMI_ASSERT_COMMENT(recvSize >= 4, "[TFtp] received packet too small")) {
        return -1;
    }
    CHmiBufferStreamRO packet(buffer, static_cast<unsigned int>(recvSize));
    unsigned short opcode = 0;
    readUInt16(&packet, opcode);
    if (opcode == eOpACK) {
        HMI_ASSERT_COMMENT(recvSize == 4, "[TFtp] ACK packet has wrong size %d", recvSize);
        unsigned short block = 0;
        readUInt16(&packet, block);
        return block;
    }
    if (opcode == eOpERROR) {
        unsigned short code = 0;
        readUInt16(&packet, code);
        // The message ends at its zero byte, or at the end of the datagram.
        const char* msg = reinterpret_cast<const char*>(buffer + 4);
        // Bounded by the datagram length, since the buffer has no zero byte after the received
        // data.
        const size_t msgLen = strnlen(msg, static_cast<size_t>(recvSize - 4));
        QTX_WARNING(EvLoop_CTFtpUploadClient, "[TFtp] ERROR packet: %d = '%.*s'", static_cast<int>(code),
                    static_cast<int>(msgLen), msg);
        // An ERROR packet ends the transfer: callers stop on bError.
        bError = true;
        return -1;
    }
    HMI_ASSERT_COMMENT(false, "[TFtp] unhandled opcode trigger retransmission.");
    return -1;
}

void CTFtpUploadClient::run()
{
    m_fnStatus(eUploadReady);
    m_semStart.take();
    if (m_bStop) {
        // Stopped before the start: nothing was sent.
        m_fnStatus(eUploadAborted);
        return;
    }
    // Block numbers are 16 bits on the wire: a longer file could only end
    // in a wrapped, never matching acknowledgement.
    if (!HMI_ASSERT_COMMENT(m_nBlocks <= cMaxBlocks, "[TFtp] file '%s' needs %u blocks, more than %u",
                            m_strLocalFile.c_str(), m_nBlocks, cMaxBlocks)) {
        m_fnStatus(eUploadFailed);
        return;
    }
    THmiString<char> serverAddress;
    // receiveTFtp_ACK accepts datagrams only from this address; if the name does not resolve,
    // m_strServerAddress keeps its previous value.
    if (COSSocket::resolveHost(m_strHost.c_str(), serverAddress)) {
        m_strServerAddress = serverAddress.c_str();
    } else {
        QTX_WARNING(EvLoop_CTFtpUploadClient, "[TFtp] host '%s' does not resolve", m_strHost.c_str());
    }

    unsigned int numRetries = 0;
    bool bError = false;
    int ack = -1;
    // The request is sent up to cMaxRetries + 1 times, until the server acknowledges block 0, a
    // stop is seen or an ERROR arrives.
    do {
        ++numRetries;
        sendTFtp_WRQ();
        ack = receiveTFtp_ACK(bError);
    } while (ack != 0 && !m_bStop && !bError && numRetries < cMaxRetries + 1);

    unsigned int acked = 0; // an accepted request was acknowledged as block 0
    if (ack == 0) {
        numRetries = 0; // from here on, per block
    }
    // The block at index acked goes out as block number acked + 1; acked counts the confirmed
    // blocks.
    while (ack == 0 && acked != m_nBlocks && !m_bStop && !bError && numRetries <= cMaxRetries) {
        const char* data = nullptr;
        unsigned int length = 0;
        const char* ptr = getBlock(acked, &data, length);
        if (!HMI_ASSERT_COMMENT(ptr != nullptr, "[TFtp] internal error: getBlock returned nullptr")) {
            break;
        }
        sendTFtp_DATA(acked + 1, data, length);
        // Wait for this block's acknowledgement. Another block's (a
        // duplicate) is not answered: the wait goes on for the rest of the
        // second. A time-out or a packet that is no acknowledgement sends
        // the block again.
        const CHmiDeadline wait(kAnswerWaitMs);
        bool bAcked = false;
        for (;;) {
            const int answer = receiveTFtp_ACK(bError, wait.remainingPollMs());
            // The expected number is compared modulo 65536, as it was sent.
            if (answer >= 0 && static_cast<unsigned int>(answer) == ((acked + 1) & 0xFFFF)) {
                bAcked = true;
                break;
            }
            if (answer < 0 || m_bStop || wait.isExpired()) {
                break;
            }
            QTX_TRACE(EvLoop_CTFtpUploadClient, "[TFtp] ACK %d while waiting for %u: not answered", answer,
                      (acked + 1) & 0xFFFF);
        }
        if (bAcked) {
            ++acked;
            // Published progress; the local acked drives the loop.
            m_nAcked = acked;
            numRetries = 0;
        } else {
            // numRetries counts failed sends of the current block only, since each confirmed block
            // resets it.
            ++numRetries;
        }
    }

    // Running out of retries in either phase is a failure: with cMaxRetries n, a write request
    // left unanswered n + 1 times leaves numRetries at n + 1 and ends here.
    if (!HMI_ASSERT_COMMENT(numRetries <= cMaxRetries, "[TFtp] maximum retransmission count reached. bailing out.")) {
        m_fnStatus(eUploadFailed);
    } else if (bError) {
        m_fnStatus(eUploadFailed);
    } else if (m_bStop && acked != m_nBlocks) {
        m_fnStatus(eUploadAborted);
    } else {
        m_fnStatus(eUploadDone);
    }
}
