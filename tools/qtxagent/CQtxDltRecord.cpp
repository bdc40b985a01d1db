/*
 * Frames records for the forwarding process's standard input and splits a received byte stream
 * back into records. The length field counts the level byte plus the body, so it runs from 1 to
 * kMaxBody + 1.
 */
#include "CQtxDltRecord.h"

std::vector<unsigned char> CQtxDltRecord::encode() const
{
    // A 2000-byte body is cut to 1024 bytes, so n is 1025, sent as the bytes 0x04 0x01.
    const size_t n = (body.size() > kMaxBody ? kMaxBody : body.size()) + 1;
    std::vector<unsigned char> out;
    out.reserve(kHeader + n);
    out.push_back(static_cast<unsigned char>(cType));
    for (size_t i = 0; i < 4; ++i) {
        out.push_back(i < contextId.size() ? static_cast<unsigned char>(contextId[i]) : 0);
    }
    out.push_back(static_cast<unsigned char>(n >> 8));
    out.push_back(static_cast<unsigned char>(n & 0xFF));
    out.push_back(nLevel);
    out.insert(out.end(), body.begin(), body.begin() + long(n - 1));
    return out;
}

bool CQtxDltRecord::take(const std::vector<unsigned char>& in, size_t& rOffset, CQtxDltRecord& rRecord, bool& rbBad)
{
    rbBad = false;
    if (in.size() - rOffset < kHeader) {
        return false;
    }
    const unsigned char* p = in.data() + rOffset;
    const size_t n = (size_t(p[5]) << 8) | p[6];
    // The header is checked before the body arrives, so a bad header is reported as soon as its 7
    // bytes are in, and rOffset stays put.
    if (n == 0 || n > kMaxBody + 1 || (p[0] != 'C' && p[0] != 'L' && p[0] != 'R')) {
        rbBad = true;
        return false;
    }
    if (in.size() - rOffset - kHeader < n) {
        return false;
    }
    rRecord.cType = static_cast<char>(p[0]);
    rRecord.contextId.clear();
    for (size_t i = 1; i < 5 && p[i] != 0; ++i) {
        rRecord.contextId += static_cast<char>(p[i]);
    }
    rRecord.nLevel = p[kHeader];
    rRecord.body.assign(p + kHeader + 1, p + kHeader + n);
    rOffset += kHeader + n;
    return true;
}
