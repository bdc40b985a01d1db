#ifndef HMI_STREAM_IO_H
#define HMI_STREAM_IO_H
// Typed readers and writers over IHmiStream.
//
// Byte order: the plain 16- and 32-bit forms are big-endian (high byte
// first); the LE forms are little-endian.
// Every reader returns false on a short or malformed stream and then leaves
// the output unchanged; it never reads past the end of the stream (a short
// read may have advanced the position by the bytes that were there).
//
// Formats:
//   writeString (8-bit)  : 16-bit length n, then n bytes (no terminator)
//   writeString (16-bit) : 16-bit length n in characters, then n 16-bit
//                          characters, each big-endian
//   readStringNullTerminated : bytes up to and including a zero byte
//   writePointer         : the pointer value as 64-bit big-endian
//   writeStreamable      : 16-bit name length n, n bytes of the class name,
//                          then the object's save()
#include "THmiString.h"

class IHmiStream;
class IHmiStreamable;

bool readUInt8(IHmiStream* s, unsigned char& v);
bool writeUInt8(IHmiStream* s, unsigned char v);
bool readUInt16(IHmiStream* s, unsigned short& v);
bool readUInt32(IHmiStream* s, unsigned int& v);
bool writeUInt16(IHmiStream* s, unsigned short v);
bool writeUInt32(IHmiStream* s, unsigned int v);
bool readUInt16LE(IHmiStream* s, unsigned short& v);
bool readUInt32LE(IHmiStream* s, unsigned int& v);
bool writeUInt16LE(IHmiStream* s, unsigned short v);
bool writeUInt32LE(IHmiStream* s, unsigned int v);
bool readUInt64(IHmiStream* s, unsigned long long& v);
bool writeUInt64(IHmiStream* s, unsigned long long v);

bool readString(IHmiStream* s, THmiString<char>& v);
bool writeString(IHmiStream* s, const THmiString<char>& v);
bool readString(IHmiStream* s, THmiString<unsigned short>& v);
bool writeString(IHmiStream* s, const THmiString<unsigned short>& v);
// Reads bytes up to a zero byte. Without a zero byte before the end: false.
bool readStringNullTerminated(IHmiStream* s, THmiString<char>& v);

bool readPointer(IHmiStream* s, void*& p);
bool writePointer(IHmiStream* s, const void* p);

// Writes the class name of the object (from its class info) and its save().
bool writeStreamable(IHmiStream* s, const IHmiStreamable* pObject);
// Reads a class name, creates the class through its registered
// CHmiClassFactory and calls load(). On any failure *ppObject is null and a
// partly created object is destroyed through its factory.
bool readStreamable(IHmiStream* s, IHmiStreamable** ppObject);

#endif
