// Parcel readers driven by fuzz bytes: the first byte of each step picks a
// read operation, the rest of the input is the parcel. Every read must stay
// inside the data and leave the position in place when it fails.
#include "Parcel.h"
#include "StringEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    size_t nOps = data[0] % 32U + 1U;
    if (nOps > size - 1U) {
        nOps = size - 1U;
    }
    const uint8_t* ops = data + 1;
    Parcel p(data + 1 + nOps, static_cast<uint32_t>(size - 1U - nOps));
    for (size_t i = 0; i < nOps; ++i) {
        uint32_t before = p.dataPos();
        bool ok = false;
        switch (ops[i] % 20U) {
        case 0: { bool v; ok = p.readBool(v); break; }
        case 1: { int8_t v; ok = p.readInt8(v); break; }
        case 2: { uint8_t v; ok = p.readUInt8(v); break; }
        case 3: { char v; ok = p.readChar(v); break; }
        case 4: { int16_t v; ok = p.readInt16(v); break; }
        case 5: { unsigned short v; ok = p.readWChar(v); break; }
        case 6: { int32_t v; ok = p.readInt32(v); break; }
        case 7: { float v; ok = p.readFloat32(v); break; }
        case 8: { Time v; ok = p.readTime(v); break; }
        case 9: { Date v; ok = p.readDate(v); break; }
        case 10: { DateTime v; ok = p.readDateTime(v); break; }
        case 11: { uint8_t b[16]; ok = p.readData(b, ops[i] % 17U); break; }
        case 12: { BasicString<char> v; ok = p.readString(v); break; }
        case 13: { BasicString<unsigned short> v; ok = p.readWString(v); break; }
        case 14: { uint32_t n; ok = p.readCount(n, ops[i] % 9U); break; }
        case 15: { BasicString<char> v; ok = StringEncoder::readStringNullTerminated(p, v); break; }
        case 16: { BasicString<unsigned short> v; ok = StringEncoder::readStringNullTerminated(p, v); break; }
        case 17: { BasicString<unsigned short> v; ok = StringEncoder::readEncodedWString(p, v, ops[i]); break; }
        case 18: { BasicString<char> v; ok = StringEncoder::readEncodedString(p, v, ops[i]); break; }
        default: { p.dataSkip(ops[i] % 5U); ok = true; break; }
        }
        if (!ok && p.dataPos() != before) {
            std::abort(); // a failed read moved the position
        }
        if (p.dataPos() > p.size()) {
            std::abort();
        }
    }
    return 0;
}
