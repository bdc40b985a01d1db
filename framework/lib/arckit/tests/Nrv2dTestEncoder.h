#ifndef NRV2D_TEST_ENCODER_H
#define NRV2D_TEST_ENCODER_H
// A small NRV2D stream writer for tests: literals, matches and the end marker
// written exactly as asked, so that tests can build streams that a real
// compressor never makes (look-behind beyond the output, trailing bytes ...).
// Control bits are packed most significant bit first into words of 8, 16 or
// 32 bits, stored little-endian at the place where the decoder loads them.
#include <cstddef>
#include <cstdint>
#include <vector>

class CNrv2dTestEncoder {
public:
    explicit CNrv2dTestEncoder(int wordBits = 8) : m_nWordBits(wordBits) {}

    CNrv2dTestEncoder& literal(unsigned char byte)
    {
        putBit(1);
        m_out.push_back(byte);
        return *this;
    }
    CNrv2dTestEncoder& literals(const char* text)
    {
        while (*text != '\0') {
            literal(static_cast<unsigned char>(*text++));
        }
        return *this;
    }
    // Copies 'count' (>= 2, or >= 3 beyond offset 0x500) bytes from 'offset'
    // bytes back. With reuse, the offset code says "same offset as before".
    CNrv2dTestEncoder& match(uint32_t offset, uint32_t count, bool reuse = false)
    {
        putBit(0);
        uint32_t lenRaw = count - 1 - (offset > 0x500 ? 1 : 0);
        uint32_t first = lenRaw >= 2 ? 1 : 0;
        uint32_t second = lenRaw >= 4 ? 0 : (lenRaw & 1);
        if (lenRaw >= 4) {
            first = 0;
        }
        if (reuse) {
            putOffsetCode(2);
            putBit(first);
        } else {
            const uint32_t x = ((offset - 1) << 1) | (1 - first);
            putOffsetCode((x >> 8) + 3);
            m_out.push_back(static_cast<unsigned char>(x & 0xFF));
        }
        putBit(second);
        if (lenRaw >= 4) {
            putGamma(lenRaw - 2);
        }
        return *this;
    }
    CNrv2dTestEncoder& end()
    {
        putBit(0);
        putOffsetCode(0x1000002);
        m_out.push_back(0xFF);
        return *this;
    }
    // Raw bits and bytes, for malformed streams.
    CNrv2dTestEncoder& bit(unsigned b)
    {
        putBit(b);
        return *this;
    }
    CNrv2dTestEncoder& byte(unsigned char b)
    {
        m_out.push_back(b);
        return *this;
    }
    CNrv2dTestEncoder& offsetCode(uint32_t v)
    {
        putOffsetCode(v);
        return *this;
    }

    const std::vector<unsigned char>& bytes() const { return m_out; }

private:
    void putBit(unsigned b)
    {
        if (m_nBitsLeft == 0) {
            m_nWordPos = m_out.size();
            m_out.resize(m_out.size() + static_cast<size_t>(m_nWordBits / 8), 0);
            m_nBitsLeft = m_nWordBits;
        }
        --m_nBitsLeft;
        if (b) {
            const uint32_t bitInWord = static_cast<uint32_t>(m_nBitsLeft);
            m_out[m_nWordPos + bitInWord / 8] |= static_cast<unsigned char>(1u << (bitInWord % 8));
        }
    }
    // Bits that make the decoder's offset loop end with value v (v >= 2).
    void putOffsetMid(uint32_t v)
    {
        if (v < 4) {
            putBit(v & 1);
            return;
        }
        const uint32_t p = v >> 1;
        putOffsetMid((p >> 1) + 1);
        putBit(0);
        putBit(p & 1);
        putBit(v & 1);
    }
    void putOffsetCode(uint32_t v)
    {
        putOffsetMid(v);
        putBit(1);
    }
    // g >= 2: the bits after the leading one, each followed by a stop bit.
    void putGamma(uint32_t g)
    {
        int top = 31;
        while (!(g & (1u << top))) {
            --top;
        }
        for (int i = top - 1; i >= 0; --i) {
            putBit((g >> i) & 1);
            putBit(i == 0 ? 1 : 0);
        }
    }

    int m_nWordBits;
    int m_nBitsLeft = 0;
    size_t m_nWordPos = 0;
    std::vector<unsigned char> m_out;
};

#endif
