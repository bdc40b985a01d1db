// Typed readers and writers over IHmiStream.
#include "HmiStreamIO.h"

#include "CHmiClassFactory.h"
#include "CHmiClassInfo.h"
#include "HmiByteOrder.h"
#include "IHmiStream.h"
#include "IHmiStreamable.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Reads exactly n bytes (repeating short reads); false when the stream ends first.
bool readAll(IHmiStream* s, void* p, unsigned int n)
{
    // A null stream, or a null buffer with a nonzero count, fails before any read; a count of zero
    // with a null buffer succeeds without touching the stream.
    if (s == nullptr || (p == nullptr && n > 0)) {
        return false;
    }
    unsigned char* dst = static_cast<unsigned char*>(p);
    unsigned int done = 0;
    while (done < n) {
        int r = s->read(dst + done, n - done);
        // A return of zero or below counts as end of stream or error. Bytes already copied stay in
        // the buffer, but the caller only sees false. Short positive reads just advance done: for
        // example, eight bytes delivered as 3 then 5 take two calls.
        if (r <= 0) {
            return false;
        }
        done += static_cast<unsigned int>(r);
    }
    return true;
}

// Mirrors readAll: it loops until all n bytes are accepted. On a null argument or a write
// returning zero or less it returns false, and the bytes already written stay on the stream.
bool writeAll(IHmiStream* s, const void* p, unsigned int n)
{
    if (s == nullptr || (p == nullptr && n > 0)) {
        return false;
    }
    const unsigned char* src = static_cast<const unsigned char*>(p);
    unsigned int done = 0;
    while (done < n) {
        int w = s->write(src + done, n - done);
        if (w <= 0) {
            return false;
        }
        done += static_cast<unsigned int>(w);
    }
    return true;
}

// n must be at most 8, the size of the buffer. The n bytes are turned into one value by
// hmi_get_be; readLE differs only in using hmi_get_le.
bool readBE(IHmiStream* s, unsigned long long& v, unsigned int n)
{
    unsigned char b[8];
    if (!readAll(s, b, n)) {
        return false;
    }
    v = hmi_get_be(b, n);
    return true;
}

bool readLE(IHmiStream* s, unsigned long long& v, unsigned int n)
{
    unsigned char b[8];
    if (!readAll(s, b, n)) {
        return false;
    }
    v = hmi_get_le(b, n);
    return true;
}

// Encodes the low n bytes of v with hmi_put_be and writes all of them; n must be at most 8.
bool writeBE(IHmiStream* s, unsigned long long v, unsigned int n)
{
    unsigned char b[8];
    hmi_put_be(b, v, n);
    return writeAll(s, b, n);
}

bool writeLE(IHmiStream* s, unsigned long long v, unsigned int n)
{
    unsigned char b[8];
    hmi_put_le(b, v, n);
    return writeAll(s, b, n);
}

// Reads a 16-bit length and that many bytes.
bool readCountedBytes(IHmiStream* s, std::string& out)
{
    // The prefix is two bytes, so at most 65535 bytes follow. A zero length gives an empty string
    // without a read. out is swapped in only after the whole body arrived, so on failure the
    // caller's string is unchanged.
    unsigned long long n = 0;
    if (!readBE(s, n, 2)) {
        return false;
    }
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n > 0 && !readAll(s, &bytes[0], static_cast<unsigned int>(n))) {
        return false;
    }
    out.swap(bytes);
    return true;
}

bool writeCountedBytes(IHmiStream* s, const char* p, size_t n)
{
    // Lengths above 0xFFFF cannot fit the two-byte prefix and are refused before anything is
    // written. If the body write fails, the prefix is already on the stream.
    if (n > 0xFFFF) {
        return false;
    }
    return writeBE(s, n, 2) && writeAll(s, p, static_cast<unsigned int>(n));
}

} // namespace

bool readUInt8(IHmiStream* s, unsigned char& v)
{
    unsigned char b = 0;
    if (!readAll(s, &b, 1)) {
        return false;
    }
    // Every reader here assigns its output only after a full read, so a failed read leaves the
    // caller's variable as it was.
    v = b;
    return true;
}

bool writeUInt8(IHmiStream* s, unsigned char v)
{
    return writeAll(s, &v, 1);
}

bool readUInt16(IHmiStream* s, unsigned short& v)
{
    unsigned long long x = 0;
    if (!readBE(s, x, 2)) {
        return false;
    }
    // A two-byte read yields at most 0xFFFF, so the narrowing cast loses nothing; the four-byte
    // reader below relies on the same bound.
    v = static_cast<unsigned short>(x);
    return true;
}

bool readUInt32(IHmiStream* s, unsigned int& v)
{
    unsigned long long x = 0;
    if (!readBE(s, x, 4)) {
        return false;
    }
    v = static_cast<unsigned int>(x);
    return true;
}

bool writeUInt16(IHmiStream* s, unsigned short v) { return writeBE(s, v, 2); }
bool writeUInt32(IHmiStream* s, unsigned int v) { return writeBE(s, v, 4); }

bool readUInt16LE(IHmiStream* s, unsigned short& v)
{
    unsigned long long x = 0;
    if (!readLE(s, x, 2)) {
        return false;
    }
    v = static_cast<unsigned short>(x);
    return true;
}

bool readUInt32LE(IHmiStream* s, unsigned int& v)
{
    unsigned long long x = 0;
    if (!readLE(s, x, 4)) {
        return false;
    }
    v = static_cast<unsigned int>(x);
    return true;
}

bool writeUInt16LE(IHmiStream* s, unsigned short v) { return writeLE(s, v, 2); }
bool writeUInt32LE(IHmiStream* s, unsigned int v) { return writeLE(s, v, 4); }

bool readUInt64(IHmiStream* s, unsigned long long& v)
{
    unsigned long long x = 0;
    if (!readBE(s, x, 8)) {
        return false;
    }
    v = x;
    return true;
}

bool writeUInt64(IHmiStream* s, unsigned long long v) { return writeBE(s, v, 8); }

bool readString(IHmiStream* s, THmiString<char>& v)
{
    std::string bytes;
    if (!readCountedBytes(s, bytes)) {
        return false;
    }
    // v is replaced only once the whole counted string has arrived.
    v = THmiString<char>(bytes.data(), bytes.size());
    return true;
}

bool writeString(IHmiStream* s, const THmiString<char>& v)
{
    return writeCountedBytes(s, v.c_str(), v.getLength());
}

// Wide strings share the two-byte prefix, but it counts 16-bit units, each carried as two bytes: a
// length of 3 reads 6 bytes.
bool readString(IHmiStream* s, THmiString<unsigned short>& v)
{
    unsigned long long n = 0;
    if (!readBE(s, n, 2)) {
        return false;
    }
    std::string bytes(static_cast<size_t>(n) * 2, '\0');
    if (n > 0 && !readAll(s, &bytes[0], static_cast<unsigned int>(n * 2))) {
        return false;
    }
    std::basic_string<unsigned short> text(static_cast<size_t>(n), 0);
    for (size_t i = 0; i < n; ++i) {
        // Each unit is rebuilt from its own byte pair with hmi_get_be16, the counterpart of
        // hmi_put_be16 in writeString.
        text[i] = static_cast<unsigned short>(hmi_get_be16(reinterpret_cast<const unsigned char*>(&bytes[i * 2])));
    }
    v = THmiString<unsigned short>(text);
    return true;
}

bool writeString(IHmiStream* s, const THmiString<unsigned short>& v)
{
    size_t n = v.getLength();
    // The limit is on units, not bytes, because the prefix counts units; up to 131070 body bytes
    // can follow.
    if (n > 0xFFFF) {
        return false;
    }
    std::string bytes(n * 2, '\0');
    const unsigned short* p = v.c_str();
    for (size_t i = 0; i < n; ++i) {
        hmi_put_be16(reinterpret_cast<unsigned char*>(&bytes[i * 2]), p[i]);
    }
    return writeBE(s, n, 2) && writeAll(s, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Reads one byte at a time until a zero byte, which is consumed but not stored. There is no length
// limit, and if the stream ends first, v stays unchanged.
bool readStringNullTerminated(IHmiStream* s, THmiString<char>& v)
{
    std::string bytes;
    for (;;) {
        unsigned char c = 0;
        if (!readAll(s, &c, 1)) {
            return false;
        }
        if (c == 0) {
            break;
        }
        bytes.push_back(static_cast<char>(c));
    }
    v = THmiString<char>(bytes.data(), bytes.size());
    return true;
}

// Pointers always travel as 8 bytes whatever the pointer width. Reading only turns the stored
// integer back into an address; nothing checks where it points.
bool readPointer(IHmiStream* s, void*& p)
{
    unsigned long long x = 0;
    if (!readBE(s, x, 8)) {
        return false;
    }
    p = reinterpret_cast<void*>(static_cast<uintptr_t>(x));
    return true;
}

bool writePointer(IHmiStream* s, const void* p)
{
    return writeBE(s, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)), 8);
}

bool writeStreamable(IHmiStream* s, const IHmiStreamable* pObject)
{
    if (s == nullptr || pObject == nullptr) {
        return false;
    }
    // The record is the class name as counted bytes, followed by whatever save() writes;
    // readStreamable consumes them in the same order.
    const char* name = pObject->getClassInfo().getClassName();
    if (name == nullptr || !writeCountedBytes(s, name, std::strlen(name))) {
        return false;
    }
    // save() is not const in the interface; saving does not change the object.
    return const_cast<IHmiStreamable*>(pObject)->save(s);
}

bool readStreamable(IHmiStream* s, IHmiStreamable** ppObject)
{
    // *ppObject is cleared before anything else can fail, so every failure after this check leaves
    // it null.
    if (ppObject == nullptr) {
        return false;
    }
    *ppObject = nullptr;
    std::string name;
    if (s == nullptr || !readCountedBytes(s, name) || name.empty()) {
        return false;
    }
    // The name selects the factory registered for that class. An unknown name fails after only the
    // name has been consumed.
    CHmiClassFactory* pFactory = CHmiClassFactory::findFactory(name.c_str());
    if (pFactory == nullptr) {
        return false;
    }
    IHmiCreatable* pCreated = pFactory->createObject();
    if (pCreated == nullptr) {
        return false;
    }
    // The created object must also be an IHmiStreamable. If it is not, or load() fails, it goes
    // back through the same factory's deleteObject so it does not leak. Bytes load() already
    // consumed stay consumed.
    IHmiStreamable* pObject = dynamic_cast<IHmiStreamable*>(pCreated);
    if (pObject == nullptr || !pObject->load(s)) {
        pFactory->deleteObject(pCreated);
        return false;
    }
    *ppObject = pObject;
    return true;
}
