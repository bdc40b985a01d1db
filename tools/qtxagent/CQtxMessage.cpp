// Messages of the trace protocol on the agent's side: taking them from the
// input bytes, reading their payloads and composing commands, all through
// the trace client's protocol readers and writers.
#include "CQtxMessage.h"

#include "QTX_protocol.h"

#include <algorithm>
#include <climits>

namespace {

// A reader's count of remaining bytes is an int.
int remainingOf(size_t nLength)
{
    // The length is clamped rather than cast directly, so a buffer over INT_MAX bytes cannot
    // become a negative count; the reader then sees at most INT_MAX bytes.
    return static_cast<int>(std::min<size_t>(nLength, INT_MAX));
}

// The id, thread and timestamp that start a trace or hex event.
bool readScoped(const unsigned char** cur, int* remaining, CQtxMessage::SEvent& rEvent)
{
    // Three 32-bit fields, 12 bytes, read in this order. A short payload fails at the first field
    // that does not fit.
    return QTX_readUInt32(cur, remaining, &rEvent.nId) == 1 &&
           QTX_readUInt32(cur, remaining, &rEvent.nThread) == 1 &&
           QTX_readUInt32(cur, remaining, &rEvent.nTimestamp) == 1;
}

// A 0-terminated string; the payload (at most 255 bytes) always fits the buffer.
bool readText(const unsigned char** cur, int* remaining, std::string& rText)
{
    char buffer[256];
    if (QTX_readString(cur, remaining, buffer, static_cast<int>(sizeof buffer) - 1) != 1) {
        return false;
    }
    rText = buffer;
    return true;
}

}  // namespace

CQtxMessage::ERegistration CQtxMessage::readRegistration(const std::vector<unsigned char>& in,
                                                         std::string& rName, size_t& rLength)
{
    const unsigned char* cur = in.data();
    // The layout is a 32-bit code, a 16-bit name length, then a name field of that many bytes
    // whose last byte must be 0.
    int remaining = remainingOf(in.size());
    uint32_t code = 0;
    uint16_t nameLength = 0;
    // Fewer than six bytes is always incomplete, so the caller keeps reading until at least the
    // code and the length are in.
    if (QTX_readUInt32(&cur, &remaining, &code) != 1 || QTX_readUInt16(&cur, &remaining, &nameLength) != 1) {
        return eRegIncomplete;
    }
    // The code and the length are judged as soon as the six bytes are there, before the name
    // arrives, so a wrong code is reported without waiting.
    if (code != QTX_AGENT_REGISTER_CODE || nameLength == 0) {
        return eRegMalformed;
    }
    if (remaining < nameLength) {
        return eRegIncomplete;
    }
    // nameLength is at least 1 and the whole field is present here, so the last byte of the field
    // is in range.
    if (cur[nameLength - 1] != 0) {
        return eRegUnterminated;
    }
    // The name ends at its first 0 byte, which the check above guarantees
    // inside the field.
    std::vector<char> name(nameLength);
    QTX_readString(&cur, &remaining, name.data(), nameLength - 1);
    rName = name.data();
    // Six header bytes plus the field: a 4-byte name field ("app" and its 0) gives 10.
    rLength = 6 + size_t(nameLength);
    return eRegOk;
}

bool CQtxMessage::take(const std::vector<unsigned char>& in, size_t& rOffset, CQtxMessage& rMessage)
{
    // An offset past the end is refused. An offset exactly at the end reads no header and also
    // returns false.
    if (rOffset > in.size()) {
        return false;
    }
    const unsigned char* cur = in.data() + rOffset;
    int remaining = remainingOf(in.size() - rOffset);
    int type = 0;
    int kind = 0;
    int length = 0;
    // This returns false when the header itself is short or when fewer payload bytes follow than
    // the header states. rOffset and rMessage are then left as they were, so the caller can retry
    // once more bytes arrive.
    if (QTX_readHeader(&cur, &remaining, &type, &kind, &length) != 1 || remaining < length) {
        return false;
    }
    rMessage.m_nType = type;
    rMessage.m_nKind = kind;
    rMessage.m_payload.assign(cur, cur + length);
    // Two header bytes plus the payload, the same length that getBytes() produces.
    rOffset += 2 + size_t(length);
    return true;
}

bool CQtxMessage::readEvent(SEvent& rEvent) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    if (m_nKind == QTX_KIND_ERROR) {
        // The payload is checked to be a well-formed 5-byte error, but its tag and code are not
        // passed on. eWhat is set even when the check fails.
        SError lost;
        rEvent.eWhat = SEvent::eLost;
        return m_nType == QTX_MSG_TRACE && readError(lost);
    }
    if (m_nKind != QTX_KIND_EVENT) {
        return false;
    }
    switch (m_nType) {
    case QTX_MSG_TRACE:
        rEvent.eWhat = SEvent::eTrace;
        // After the 12 scoped bytes come a one-byte kind and then the text.
        return readScoped(&cur, &remaining, rEvent) && QTX_readUByte(&cur, &remaining, &rEvent.nKind) == 1 &&
               readText(&cur, &remaining, rEvent.text);
    case QTX_MSG_HEX: {
        uint16_t length = 0;
        rEvent.eWhat = SEvent::eHex;
        if (!readScoped(&cur, &remaining, rEvent) || QTX_readUInt16(&cur, &remaining, &length) != 1 ||
            remaining != length) {
            return false;
        }
        rEvent.data.assign(cur, cur + length);
        return true;
    }
    case QTX_MSG_CURRENT_TIME:
        rEvent.eWhat = SEvent::eTime;
        // Exactly 12 bytes: clock, time of day and date, with nothing after them.
        return QTX_readUInt32(&cur, &remaining, &rEvent.nClock) == 1 &&
               QTX_readUInt32(&cur, &remaining, &rEvent.nTimeOfDay) == 1 &&
               QTX_readUInt32(&cur, &remaining, &rEvent.nDate) == 1 && remaining == 0;
    default:
        // Among them type 0, which no event has.
        return false;
    }
}

bool CQtxMessage::readError(SError& rError) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    // Exactly 5 bytes: a tag byte and a signed 32-bit code.
    return QTX_readUByte(&cur, &remaining, &rError.nTag) == 1 && QTX_readInt32(&cur, &remaining, &rError.nCode) == 1 &&
           remaining == 0;
}

bool CQtxMessage::readSilence(uint8_t& rSilence) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    return QTX_readUByte(&cur, &remaining, &rSilence) == 1 && remaining == 0;
}

bool CQtxMessage::readScopeEntry(SListEntry& rEntry) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    // Exactly 6 bytes: tag, 32-bit id and level.
    return QTX_readUByte(&cur, &remaining, &rEntry.nTag) == 1 && QTX_readUInt32(&cur, &remaining, &rEntry.nId) == 1 &&
           QTX_readUByte(&cur, &remaining, &rEntry.nLevel) == 1 && remaining == 0;
}

bool CQtxMessage::readCallbackEntry(SListEntry& rEntry) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    // Tag, id and then a 0-terminated text. Unlike the fixed-size readers, bytes after the text
    // are not checked.
    return QTX_readUByte(&cur, &remaining, &rEntry.nTag) == 1 && QTX_readUInt32(&cur, &remaining, &rEntry.nId) == 1 &&
           readText(&cur, &remaining, rEntry.text);
}

bool CQtxMessage::readName(SName& rName) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    return QTX_readUByte(&cur, &remaining, &rName.nTag) == 1 && QTX_readUInt32(&cur, &remaining, &rName.nId) == 1 &&
           readText(&cur, &remaining, rName.name);
}

bool CQtxMessage::readPersisted(SPersisted& rPersisted) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    // Exactly 2 bytes: tag and success.
    return QTX_readUByte(&cur, &remaining, &rPersisted.nTag) == 1 &&
           QTX_readUByte(&cur, &remaining, &rPersisted.nSuccess) == 1 && remaining == 0;
}

bool CQtxMessage::readCallResult(SCallResult& rResult) const
{
    const unsigned char* cur = m_payload.data();
    int remaining = remainingOf(m_payload.size());
    uint16_t length = 0;
    // A 15-byte front (tag, id, two results and a length) is followed by data of exactly the
    // stated length.
    if (QTX_readUByte(&cur, &remaining, &rResult.nTag) != 1 || QTX_readUInt32(&cur, &remaining, &rResult.nId) != 1 ||
        QTX_readInt32(&cur, &remaining, &rResult.nResult1) != 1 ||
        QTX_readInt32(&cur, &remaining, &rResult.nResult2) != 1 || QTX_readUInt16(&cur, &remaining, &length) != 1 ||
        remaining != length) {
        return false;
    }
    rResult.data.assign(cur, cur + remaining);
    return true;
}

bool CQtxMessage::addByte(uint8_t value)
{
    return addBytes(&value, 1);
}

bool CQtxMessage::addUInt16(uint16_t value)
{
    unsigned char bytes[2];
    unsigned char* cur = bytes;
    int remaining = static_cast<int>(sizeof bytes);
    // The value is first written through the protocol writer into a scratch buffer, so its byte
    // order matches what the readers expect. It is appended only if the whole value fits.
    return QTX_writeUInt16(&cur, &remaining, value) == 1 && addBytes(bytes, sizeof bytes);
}

bool CQtxMessage::addUInt32(uint32_t value)
{
    unsigned char bytes[4];
    unsigned char* cur = bytes;
    int remaining = static_cast<int>(sizeof bytes);
    return QTX_writeUInt32(&cur, &remaining, value) == 1 && addBytes(bytes, sizeof bytes);
}

bool CQtxMessage::addBytes(const unsigned char* pData, size_t nLength)
{
    // The check subtracts from the limit, so the sum cannot overflow. With 250 bytes held, 5 more
    // fit and 6 are refused, leaving the payload unchanged.
    if (nLength > size_t(kMaxPayload) - m_payload.size()) {
        return false;
    }
    m_payload.insert(m_payload.end(), pData, pData + nLength);
    return true;
}

std::vector<unsigned char> CQtxMessage::getBytes() const
{
    // Sized for exactly the 2-byte header plus the payload.
    std::vector<unsigned char> bytes(2 + m_payload.size());
    unsigned char* cur = bytes.data();
    int remaining = remainingOf(bytes.size());
    QTX_writeHeader(&cur, &remaining, m_nType, m_nKind, static_cast<int>(m_payload.size()));
    QTX_write(&cur, &remaining, m_payload.data(), static_cast<int>(m_payload.size()));
    return bytes;
}
