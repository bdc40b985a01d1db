/*
 * Splits a byte stream into length-prefixed frames and builds such frames from parcels. receive
 * reads one chunk from the socket and hands it to consume. consume keeps a partial head in m_head
 * and a partial body in m_body across calls, and moves each finished body into m_frames, where
 * takeFrame collects them oldest first.
 */
#include "CParcelFrameReader.h"

#include "HmiByteOrder.h"

CParcelFrameReader::EResult CParcelFrameReader::receive(kvz::Socket& socket)
{
    unsigned char chunk[64 * 1024];
    const int n = socket.receive(chunk, sizeof chunk);
    if (n < 0) {
        return eError;
    }
    if (n == 0) {
        return eEnd;
    }
    return consume(chunk, static_cast<uint32_t>(n));
}

// Each pass fills the 4-byte head, then as much body as is missing. A length of 0 finishes its
// frame in the same pass, even when no byte is left. On eTooLarge, m_nLength keeps the refused
// length for announced().
CParcelFrameReader::EResult CParcelFrameReader::consume(const unsigned char* bytes, uint32_t n)
{
    while (n != 0) {
        if (m_nHave < 4) {
            const uint32_t take = 4 - m_nHave < n ? 4 - m_nHave : n;
            for (uint32_t i = 0; i < take; ++i) {
                m_head[m_nHave + i] = bytes[i];
            }
            m_nHave += take;
            bytes += take;
            n -= take;
            if (m_nHave < 4) {
                break;
            }
            m_nLength = hmi_get_be32(m_head);
            if (m_nLength > kMaxFrame) {
                return eTooLarge;
            }
            m_body.clear();
        }
        const uint32_t missing = m_nLength - (m_nHave - 4);
        const uint32_t take = missing < n ? missing : n;
        m_body.insert(m_body.end(), bytes, bytes + take);
        m_nHave += take;
        bytes += take;
        n -= take;
        if (m_nHave - 4 == m_nLength) {
            m_frames.push_back(std::move(m_body));
            m_body = std::vector<unsigned char>();
            m_nHave = 0;
            m_nLength = 0;
        }
    }
    return eMore;
}

bool CParcelFrameReader::takeFrame(std::vector<unsigned char>& frame)
{
    if (m_frames.empty()) {
        return false;
    }
    frame = std::move(m_frames.front());
    m_frames.pop_front();
    return true;
}

bool CParcelFrameReader::frame(const kvz::Parcel& parcel, std::vector<unsigned char>& out)
{
    const uint32_t n = parcel.size();
    if (n > kMaxFrame) {
        return false;
    }
    // Example: a 10-byte parcel gives 14 bytes, the head being 00 00 00 0A.
    out.assign(4, 0);
    hmi_put_be32(out.data(), n);
    out.insert(out.end(), parcel.getRawData(), parcel.getRawData() + n);
    return true;
}
