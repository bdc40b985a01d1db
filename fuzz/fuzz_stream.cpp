// Fuzz target: packets of the stream protocol and the event frames in them,
// as a host reads them from a connection.
//
// The input is the byte stream of one connection. Packets are read with
// CHmiStreamProto until the stream ends or is out of step; each packet's data
// is decoded as an event frame (its 6 header bytes skipped). An event that
// decodes must encode to the same frame again, header bytes aside.
#include "CHmiBufferStream.h"
#include "CHmiBufferStreamRO.h"
#include "CHmiEvent.h"
#include "CHmiStreamProto.h"
#include "HmiAssert.h"
#include "IHmiDataSink.h"
#include "IHmiDataStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void quiet(const SHmiAssertReport&, void*) {}

// The fuzzer's bytes as a connection: all-or-nothing reads like a socket's.
class CInputStream : public IHmiDataStream {
public:
    CInputStream(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    int read(void* pBuffer, unsigned int nCount) override
    {
        if (nCount == 0 || m_pos == m_n) {
            return 0;
        }
        if (m_n - m_pos < nCount) {
            m_pos = m_n;
            return -1;
        }
        memcpy(pBuffer, m_p + m_pos, nCount);
        m_pos += nCount;
        return static_cast<int>(nCount);
    }
    int write(const void*, unsigned int) override { return -1; }
    bool isOpen() const override { return m_pos < m_n; }
    void close() override {}

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    HmiSetAssertHook(&quiet, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInputStream stream(data, size);
    CHmiStreamProto proto;
    for (;;) {
        unsigned char* p = nullptr;
        unsigned short n = 0;
        if (proto.readPacket(stream, &p, &n) < 0) {
            break;
        }
        if (n <= IHmiDataSink::FRAME_HEADER_SIZE) {
            continue;
        }
        CHmiBufferStreamRO in(p + IHmiDataSink::FRAME_HEADER_SIZE, n - IHmiDataSink::FRAME_HEADER_SIZE);
        CHmiEvent* pEvent = nullptr;
        if (!IHmiDataSink::decodeEvent(in, &pEvent)) {
            continue;
        }
        CHmiBufferStream out;
        if (!IHmiDataSink::encode(out, *pEvent)) {
            abort();
        }
        // The map of entries keeps one entry per key, so its frame with a
        // repeated key is shorter when written again; every other event
        // writes exactly the bytes it was read from.
        // The unit reference in the base part is dropped when read and
        // written as null.
        const unsigned int nOut = out.getLength() - IHmiDataSink::FRAME_HEADER_SIZE;
        std::vector<unsigned char> expected(in.getData(), in.getData() + in.getLength());
        const size_t at = 2U + ((expected[0] << 8) | expected[1]) + 4U;
        std::fill(expected.begin() + static_cast<long>(at), expected.begin() + static_cast<long>(at + 8), 0);
        const bool bMap = strcmp(pEvent->getClassInfo().getClassName(), "CXUIEntertainmentInfoEvent") == 0;
        if (bMap ? nOut > in.getLength()
                 : nOut != in.getLength() ||
                       memcmp(out.getData() + IHmiDataSink::FRAME_HEADER_SIZE, expected.data(), nOut) != 0) {
            abort();
        }
        pEvent->remRefCount();
    }
    return 0;
}
