#ifndef C_PARCEL_FRAME_READER_H
#define C_PARCEL_FRAME_READER_H
// Parcels on a byte stream: each parcel travels as a frame, a 4-byte
// big-endian length followed by that many bytes of the parcel. A length above
// kMaxFrame is refused.
//
// CParcelFrameReader collects the frames of one connection from what its
// socket delivers: memory grows with the bytes that arrived, never with the
// length a frame announces.
#include "Parcel.h"
#include "Socket.h"

#include <cstdint>
#include <deque>
#include <vector>

class CParcelFrameReader {
public:
    static const uint32_t kMaxFrame = 1024U * 1024U;

    enum EResult {
        eMore,      // read some bytes (whole frames are waiting in takeFrame)
        eEnd,       // the peer closed the connection
        eTooLarge,  // a frame announced more than kMaxFrame bytes
        eError      // the socket failed
    };

    // Receives what one receive call gives (call when the socket is readable).
    EResult receive(kvz::Socket& socket);
    // Takes the oldest complete frame; false when there is none.
    bool takeFrame(std::vector<unsigned char>& frame);
    // Whether part of a frame has arrived and the rest has not.
    bool isMidFrame() const { return m_nHave != 0; }
    // The length the refused frame announced.
    uint32_t announced() const { return m_nLength; }

    // The frame of a parcel: its length and bytes. False when the parcel is
    // larger than kMaxFrame.
    static bool frame(const kvz::Parcel& parcel, std::vector<unsigned char>& out);

private:
    EResult consume(const unsigned char* bytes, uint32_t n);

    unsigned char m_head[4] = {0, 0, 0, 0};
    uint32_t m_nHave = 0;    // bytes of the current frame so far, head included
    uint32_t m_nLength = 0;  // length of the current frame once its head is there
    std::vector<unsigned char> m_body;
    std::deque<std::vector<unsigned char>> m_frames;
};

#endif
