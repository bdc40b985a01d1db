#ifndef CQTX_DLT_RECORD_H
#define CQTX_DLT_RECORD_H
// CQtxDltRecord: what the agent sends to the DLT forwarding process of one
// client, over that process's standard input: a type byte, the 4-byte
// context id, a 2-byte big-endian length and that many bytes.
//
//   'C'  register a context: a level byte (DLT log level), then the description
//   'L'  a log line: a level byte, then the text
//   'R'  a raw payload (hex dump): a level byte, then the bytes
//
// The forwarding process answers on its standard output with text lines:
// "level CTID N" when DLT tooling set context CTID to log level N, and
// "failed TEXT" when it cannot go on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CQtxDltRecord {
public:
    static constexpr size_t kHeader = 7;
    static constexpr size_t kMaxBody = 1024;

    char cType = 0;
    std::string contextId;          // up to 4 characters
    uint8_t nLevel = 0;
    std::vector<unsigned char> body;

    // The record's bytes; the body is cut to kMaxBody.
    std::vector<unsigned char> encode() const;
    // Takes the next whole record from 'in' at rOffset; false when it is not
    // complete yet. rbBad is set when the bytes cannot be a record.
    static bool take(const std::vector<unsigned char>& in, size_t& rOffset, CQtxDltRecord& rRecord, bool& rbBad);
};

#endif
