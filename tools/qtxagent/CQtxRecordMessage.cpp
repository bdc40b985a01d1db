// One recorded message in DLT's storage format, written and read with
// libdlt's header layouts.
#include "CQtxRecordMessage.h"

#include <dlt/dlt_common.h>

#include <cstring>

namespace {

// Room kept below the 16-bit message length for headers and argument heads.
const size_t kMaxPayload = 60000;

// The payload is written little-endian because the standard header built in encode() never sets
// the MSBF bit, and decode() reads it back in that byte order.
void putLe16(std::vector<unsigned char>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Writes the lowest byte first: 0x12345678 becomes 78 56 34 12.
void putLe32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// The length counts the terminating 0, so the name "app" is written as 04 00 'a' 'p' 'p' 00.
void putName(std::vector<unsigned char>& out, const std::string& name)
{
    putLe16(out, uint16_t(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// Copies the object's bytes as they lie in memory, so any header field that must be big-endian on
// the wire has to be converted with htonl/htons before this call.
template <typename T> void putStruct(std::vector<unsigned char>& out, const T& s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&s);
    out.insert(out.end(), p, p + sizeof s);
}

// A DLT id is DLT_ID_SIZE bytes, padded with 0 and not terminated when full: longer text is cut to
// that size, and shorter text is followed by zeros.
void setId(char* id, const std::string& text)
{
    std::memset(id, 0, DLT_ID_SIZE);
    std::memcpy(id, text.data(), text.size() < DLT_ID_SIZE ? text.size() : DLT_ID_SIZE);
}

std::string idOf(const char* id)
{
    // strnlen stops at the first 0 or at DLT_ID_SIZE, so an id that fills all its bytes still
    // reads whole without running into the next field.
    return std::string(id, strnlen(id, DLT_ID_SIZE));
}

// Reads the payload's arguments (little-endian unless the header says
// otherwise).
class CArgReader {
public:
    // Reads forward from m_at; each getter checks the bytes left before it reads, so a short
    // payload makes decode() return false instead of reading past m_n.
    CArgReader(const uint8_t* p, size_t n, bool bBigEndian) : m_p(p), m_n(n), m_bBig(bBigEndian) {}
    bool u16(uint16_t& v)
    {
        if (m_n - m_at < 2) {
            return false;
        }
        // Little-endian bytes 34 12 give 0x1234; big-endian bytes 12 34 give the same value.
        v = m_bBig ? uint16_t(m_p[m_at] << 8 | m_p[m_at + 1]) : uint16_t(m_p[m_at + 1] << 8 | m_p[m_at]);
        m_at += 2;
        return true;
    }
    bool u32(uint32_t& v)
    {
        uint16_t a = 0;
        uint16_t b = 0;
        if (!u16(a) || !u16(b)) {
            return false;
        }
        // A 32-bit value is read as two 16-bit halves, and the first half is the low one when
        // little-endian: 78 56 34 12 gives a=0x5678, b=0x1234, so 0x12345678.
        v = m_bBig ? (uint32_t(a) << 16 | b) : (uint32_t(b) << 16 | a);
        return true;
    }
    bool bytes(size_t n, const uint8_t*& rp)
    {
        if (m_n - m_at < n) {
            return false;
        }
        rp = m_p + m_at;
        m_at += n;
        return true;
    }
    bool number(size_t n, uint64_t& v)
    {
        const uint8_t* p = nullptr;
        if (!bytes(n, p)) {
            return false;
        }
        v = 0;
        for (size_t i = 0; i < n; ++i) {
            // Builds the value from its most significant byte down, picking that byte from the end
            // when little-endian: two bytes 34 12 take p[1]=0x12 shifted by 8, then p[0]=0x34,
            // giving 0x1234.
            v |= uint64_t(p[m_bBig ? i : n - 1 - i]) << (8 * (n - 1 - i));
        }
        return true;
    }
    // A 0-terminated field of a 16-bit length (a name or a unit).
    bool field(uint16_t n, std::string& text)
    {
        const uint8_t* p = nullptr;
        if (!bytes(n, p)) {
            return false;
        }
        // Only one trailing 0 is dropped, and only when present: a field without a terminator
        // keeps all n bytes, and a field of length 0 gives empty text.
        text.assign(reinterpret_cast<const char*>(p), n > 0 && p[n - 1] == 0 ? n - 1 : n);
        return true;
    }
    bool atEnd() const { return m_at == m_n; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
    bool m_bBig;
};

} // namespace

// Each add method returns *this so that arguments can be chained, as writeAppName() does.
CQtxRecordMessage& CQtxRecordMessage::addString(const std::string& text, const std::string& name)
{
    SArg a;
    a.eType = SArg::eString;
    a.text = text;
    a.name = name;
    args.push_back(std::move(a));
    return *this;
}

CQtxRecordMessage& CQtxRecordMessage::addNumber(long long value, const std::string& name, bool bUnsigned, bool bHex)
{
    SArg a;
    a.eType = bUnsigned ? SArg::eUnsigned : SArg::eSigned;
    a.nValue = value;
    a.name = name;
    a.bHex = bHex;
    args.push_back(std::move(a));
    return *this;
}

CQtxRecordMessage& CQtxRecordMessage::addRaw(const std::vector<unsigned char>& data)
{
    SArg a;
    a.eType = SArg::eRaw;
    a.data = data;
    args.push_back(std::move(a));
    return *this;
}

void CQtxRecordMessage::encode(std::vector<unsigned char>& out) const
{
    // The payload is built first because the standard header's length field depends on its size.
    std::vector<unsigned char> payload;
    for (const SArg& a : args) {
        const bool bNamed = !a.name.empty();
        uint32_t type = bNamed ? DLT_TYPE_INFO_VARI : 0;
        // The bytes left under kMaxPayload; once they are used up, later strings and raw data are
        // written empty, but numbers are still written in full.
        const size_t room = kMaxPayload > payload.size() ? kMaxPayload - payload.size() : 0;
        switch (a.eType) {
        case SArg::eString: {
            const size_t n = a.text.size() < room ? a.text.size() : room;
            putLe32(payload, type | DLT_TYPE_INFO_STRG | DLT_SCOD_UTF8);
            // The length counts the 0 written after the text, so an empty string is written with
            // length 1.
            putLe16(payload, uint16_t(n + 1));
            if (bNamed) {
                putName(payload, a.name);
            }
            payload.insert(payload.end(), a.text.begin(), a.text.begin() + long(n));
            payload.push_back(0);
            break;
        }
        case SArg::eSigned:
        case SArg::eUnsigned: {
            const bool bUnsigned = a.eType == SArg::eUnsigned;
            // Every number is written as 64 bits whatever its value, so decode() reads 8 bytes for
            // it.
            type |= (bUnsigned ? DLT_TYPE_INFO_UINT : DLT_TYPE_INFO_SINT) | DLT_TYLE_64BIT;
            type |= a.bHex ? DLT_SCOD_HEX : 0;
            putLe32(payload, type);
            if (bNamed) {
                // name length, unit length, name, unit (none)
                putLe16(payload, uint16_t(a.name.size() + 1));
                putLe16(payload, 1);
                payload.insert(payload.end(), a.name.begin(), a.name.end());
                payload.push_back(0);
                payload.push_back(0);
            }
            const uint64_t v = uint64_t(a.nValue);
            // The low word goes first, which matches the little-endian payload.
            putLe32(payload, uint32_t(v));
            putLe32(payload, uint32_t(v >> 32));
            break;
        }
        case SArg::eRaw: {
            const size_t n = a.data.size() < room ? a.data.size() : room;
            putLe32(payload, type | DLT_TYPE_INFO_RAWD);
            // Unlike a string, raw data has no terminator, so its length is exactly n.
            putLe16(payload, uint16_t(n));
            if (bNamed) {
                putName(payload, a.name);
            }
            payload.insert(payload.end(), a.data.begin(), a.data.begin() + long(n));
            break;
        }
        }
    }

    DltStorageHeader storage;
    char ecuId[DLT_ID_SIZE + 1] = {0};
    std::memcpy(ecuId, ecu.data(), ecu.size() < DLT_ID_SIZE ? ecu.size() : DLT_ID_SIZE);
    // The storage header's seconds and microseconds come from the message, not from the moment it
    // is encoded; stamp() in the recorder sets them.
    dlt_set_storageheader(&storage, ecuId);  // "DLT" 0x01 and the ECU id; the time is the message's
    storage.seconds = nSeconds;
    storage.microseconds = nMicroseconds;

    DltStandardHeaderExtra extra;
    setId(extra.ecu, ecu);
    // The extra header fields are big-endian on the wire, so they are converted here; the storage
    // header fields above are stored in host order.
    extra.seid = htonl(nSession);
    extra.tmsp = htonl(nTimestamp);

    DltExtendedHeader ext;
    // Sets the verbose bit, the message type log and the level in the MTIN bits; decode() reads
    // all three back with the matching macros.
    ext.msin = uint8_t(DLT_MSIN_VERB | (DLT_TYPE_LOG << DLT_MSIN_MSTP_SHIFT) | (nLevel << DLT_MSIN_MTIN_SHIFT));
    ext.noar = uint8_t(args.size());
    setId(ext.apid, appId);
    setId(ext.ctid, contextId);

    DltStandardHeader standard;
    standard.htyp = DLT_HTYP_UEH | DLT_HTYP_WEID | DLT_HTYP_WSID | DLT_HTYP_WTMS | DLT_HTYP_PROTOCOL_VERSION1;
    standard.mcnt = nCounter;
    // The length covers the standard header through the payload but not the storage header;
    // capping the payload near kMaxPayload keeps the sum within 16 bits.
    standard.len = htons(uint16_t(sizeof standard + sizeof extra + sizeof ext + payload.size()));

    out.reserve(out.size() + sizeof storage + sizeof standard + sizeof extra + sizeof ext + payload.size());
    putStruct(out, storage);
    putStruct(out, standard);
    putStruct(out, extra);
    putStruct(out, ext);
    out.insert(out.end(), payload.begin(), payload.end());
}

bool CQtxRecordMessage::decode(const sDltMessage& m)
{
    // Any message other than a verbose log message with an extended header is rejected before a
    // member changes.
    if (m.storageheader == nullptr || m.standardheader == nullptr || !DLT_IS_HTYP_UEH(m.standardheader->htyp) ||
        m.extendedheader == nullptr || !DLT_IS_MSIN_VERB(m.extendedheader->msin) ||
        DLT_GET_MSIN_MSTP(m.extendedheader->msin) != DLT_TYPE_LOG) {
        return false;
    }
    nSeconds = m.storageheader->seconds;
    nMicroseconds = m.storageheader->microseconds;
    // The ECU id comes from the extra header when the WEID bit is set, and otherwise from the
    // storage header.
    ecu = idOf(DLT_IS_HTYP_WEID(m.standardheader->htyp) ? m.headerextra.ecu : m.storageheader->ecu);
    nSession = DLT_IS_HTYP_WSID(m.standardheader->htyp) ? m.headerextra.seid : 0;
    nTimestamp = DLT_IS_HTYP_WTMS(m.standardheader->htyp) ? m.headerextra.tmsp : 0;
    nCounter = m.standardheader->mcnt;
    nLevel = uint8_t(DLT_GET_MSIN_MTIN(m.extendedheader->msin));
    appId = idOf(m.extendedheader->apid);
    contextId = idOf(m.extendedheader->ctid);
    // The arguments are cleared only after the header checks pass; a bad argument later returns
    // false with the headers already copied and the arguments read so far kept.
    args.clear();
    // A negative data size is read as an empty payload, and the MSBF bit of the header chooses the
    // byte order for every argument.
    CArgReader in(m.databuffer, size_t(m.datasize < 0 ? 0 : m.datasize), DLT_IS_HTYP_MSBF(m.standardheader->htyp));
    for (unsigned i = 0; i < m.extendedheader->noar; ++i) {
        uint32_t type = 0;
        if (!in.u32(type)) {
            return false;
        }
        SArg a;
        const bool bNamed = (type & DLT_TYPE_INFO_VARI) != 0;
        uint16_t n = 0;
        uint16_t nName = 0;
        const uint8_t* p = nullptr;
        if (type & DLT_TYPE_INFO_STRG) {
            a.eType = SArg::eString;
            // A named string holds its length, the name's length, the name and then the text, in
            // the order encode() writes them.
            if (!in.u16(n) || (bNamed && (!in.u16(nName) || !in.field(nName, a.name))) || !in.field(n, a.text)) {
                return false;
            }
        } else if (type & DLT_TYPE_INFO_RAWD) {
            a.eType = SArg::eRaw;
            if (!in.u16(n) || (bNamed && (!in.u16(nName) || !in.field(nName, a.name))) || !in.bytes(n, p)) {
                return false;
            }
            a.data.assign(p, p + n);
        } else if (type & (DLT_TYPE_INFO_UINT | DLT_TYPE_INFO_SINT)) {
            const bool bUnsigned = (type & DLT_TYPE_INFO_UINT) != 0;
            a.eType = bUnsigned ? SArg::eUnsigned : SArg::eSigned;
            a.bHex = (type & DLT_TYPE_INFO_SCOD) == DLT_SCOD_HEX;
            const uint32_t tyle = type & DLT_TYPE_INFO_TYLE;
            // Length codes taken as consecutive from DLT_TYLE_8BIT through DLT_TYLE_64BIT map to
            // 1, 2, 4 or 8 bytes by 1 << (code - 1); any other code gives 0 and rejects the
            // argument.
            const size_t size = tyle >= DLT_TYLE_8BIT && tyle <= DLT_TYLE_64BIT ? size_t(1) << (tyle - 1) : 0;
            uint16_t nUnit = 0;
            std::string unit;
            uint64_t v = 0;
            // For a number, both lengths come before both texts (name length, unit length, name,
            // unit), unlike strings; the unit is read and dropped.
            if (size == 0 || (bNamed && (!in.u16(nName) || !in.u16(nUnit) || !in.field(nName, a.name) ||
                                         !in.field(nUnit, unit))) ||
                !in.number(size, v)) {
                return false;
            }
            // Sign extension for narrow signed values: an 8-bit 0xFF has its top bit set, so the
            // bits above it are filled and the value becomes -1.
            if (!bUnsigned && size < 8 && (v >> (8 * size - 1)) != 0) {
                v |= ~uint64_t(0) << (8 * size);  // sign extended
            }
            a.nValue = (long long)v;
        } else {
            return false;
        }
        args.push_back(std::move(a));
    }
    return true;
}

// Returns the first argument whose name matches; an empty name finds the first unnamed argument.
const CQtxRecordMessage::SArg* CQtxRecordMessage::find(const std::string& name) const
{
    for (const SArg& a : args) {
        if (a.name == name) {
            return &a;
        }
    }
    return nullptr;
}
