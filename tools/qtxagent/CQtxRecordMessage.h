#ifndef CQTX_RECORD_MESSAGE_H
#define CQTX_RECORD_MESSAGE_H
// CQtxRecordMessage: one message of a recording in DLT's storage format: the
// storage header ("DLT" 0x01, seconds, microseconds, ECU id), the standard
// header with ECU id, session id and timestamp, the extended header (verbose
// log message: level, application and context id) and the arguments:
// strings, integers and raw data, each with an optional name.
//
// The header layouts and constants are libdlt's (dlt_common.h,
// dlt_protocol.h); decode() takes a message libdlt's file reader loaded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sDltMessage;

class CQtxRecordMessage {
public:
    struct SArg {
        enum EType { eString, eSigned, eUnsigned, eRaw };
        EType eType = eString;
        std::string name;                 // empty: an argument without a name
        std::string text;                 // eString
        long long nValue = 0;             // eSigned, eUnsigned
        bool bHex = false;                // eUnsigned shown in hex
        std::vector<unsigned char> data;  // eRaw
    };

    uint32_t nSeconds = 0;
    int32_t nMicroseconds = 0;
    std::string ecu;
    std::string appId;
    std::string contextId;
    uint8_t nLevel = 4;       // DLT log level
    uint32_t nSession = 0;
    uint32_t nTimestamp = 0;
    uint8_t nCounter = 0;
    std::vector<SArg> args;

    CQtxRecordMessage& addString(const std::string& text, const std::string& name = std::string());
    CQtxRecordMessage& addNumber(long long value, const std::string& name, bool bUnsigned, bool bHex);
    CQtxRecordMessage& addRaw(const std::vector<unsigned char>& data);

    // The storage header and the message, appended to 'out'. Strings and
    // data are cut so that the message stays within DLT's 16-bit length.
    void encode(std::vector<unsigned char>& out) const;
    // Reads a verbose log message; false for any other message or when its
    // arguments are not of the kinds above.
    bool decode(const sDltMessage& m);
    // The argument of that name, or null.
    const SArg* find(const std::string& name) const;
    // Microseconds since the epoch from the storage header.
    long long getTimeMicros() const { return (long long)nSeconds * 1000000 + nMicroseconds; }
};

#endif
