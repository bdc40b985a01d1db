// Encoding primitives of the agent protocol. Writers and readers move a
// cursor and a count of remaining bytes; every item is checked against the
// count first.
#include "QTX_protocol.h"

#include <string.h>

namespace {

// The length is checked against the remaining count before copying. A negative length or a short
// buffer returns 0 and leaves the cursor and count unchanged.
int put(unsigned char** cur, int* remaining, const void* data, int length) {
  if (length < 0 || *remaining < length) return 0;
  if (length > 0) memcpy(*cur, data, static_cast<size_t>(length));
  *cur += length;
  *remaining -= length;
  return 1;
}

// Mirror of put for reading. A failed read likewise moves nothing and copies nothing.
int get(const unsigned char** cur, int* remaining, void* data, int length) {
  if (length < 0 || *remaining < length) return 0;
  if (length > 0) memcpy(data, *cur, static_cast<size_t>(length));
  *cur += length;
  *remaining -= length;
  return 1;
}

}  // namespace

extern "C" {

int QTX_write(unsigned char** cur, int* remaining, const void* data, int length) {
  return put(cur, remaining, data, length);
}
int QTX_writeUByte(unsigned char** cur, int* remaining, uint8_t value) {
  return put(cur, remaining, &value, 1);
}
int QTX_writeSByte(unsigned char** cur, int* remaining, int8_t value) {
  return put(cur, remaining, &value, 1);
}
// Multi-byte integers are big-endian: 0x1234 is written as 0x12 then 0x34.
int QTX_writeUInt16(unsigned char** cur, int* remaining, uint16_t value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value)};
  return put(cur, remaining, b, 2);
}
// Signed values reuse the unsigned writer through two's-complement conversion, so -2 is written as
// 0xFF 0xFE.
int QTX_writeInt16(unsigned char** cur, int* remaining, int16_t value) {
  return QTX_writeUInt16(cur, remaining, static_cast<uint16_t>(value));
}
int QTX_writeUInt32(unsigned char** cur, int* remaining, uint32_t value) {
  const unsigned char b[4] = {
      static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return put(cur, remaining, b, 4);
}
int QTX_writeInt32(unsigned char** cur, int* remaining, int32_t value) {
  return QTX_writeUInt32(cur, remaining, static_cast<uint32_t>(value));
}
// The terminating zero is written too, so "ab" takes 3 bytes.
int QTX_writeString(unsigned char** cur, int* remaining, const char* text) {
  return put(cur, remaining, text, static_cast<int>(strlen(text)) + 1);
}
int QTX_writeBool(unsigned char** cur, int* remaining, uint8_t value) {
  return put(cur, remaining, &value, 1);
}
// The first byte packs the type into the upper bits and the kind into the low three bits: type 5
// and kind 2 give 0x2A. The payload length must fit one byte, 0 to 255.
int QTX_writeHeader(unsigned char** cur, int* remaining, int type, int kind, int payloadLength) {
  if (payloadLength < 0 || payloadLength > 255) return 0;
  const unsigned char b[2] = {static_cast<unsigned char>((type << 3) | (kind & 7)),
                              static_cast<unsigned char>(payloadLength)};
  return put(cur, remaining, b, 2);
}

int QTX_read(const unsigned char** cur, int* remaining, void* data, int length) {
  return get(cur, remaining, data, length);
}
int QTX_readUByte(const unsigned char** cur, int* remaining, uint8_t* value) {
  return get(cur, remaining, value, 1);
}
int QTX_readSByte(const unsigned char** cur, int* remaining, int8_t* value) {
  return get(cur, remaining, value, 1);
}
int QTX_readUInt16(const unsigned char** cur, int* remaining, uint16_t* value) {
  unsigned char b[2];
  if (!get(cur, remaining, b, 2)) return 0;
  *value = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return 1;
}
int QTX_readInt16(const unsigned char** cur, int* remaining, int16_t* value) {
  uint16_t u;
  if (!QTX_readUInt16(cur, remaining, &u)) return 0;
  *value = static_cast<int16_t>(u);
  return 1;
}
int QTX_readUInt32(const unsigned char** cur, int* remaining, uint32_t* value) {
  unsigned char b[4];
  if (!get(cur, remaining, b, 4)) return 0;
  *value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return 1;
}
int QTX_readInt32(const unsigned char** cur, int* remaining, int32_t* value) {
  uint32_t u;
  if (!QTX_readUInt32(cur, remaining, &u)) return 0;
  *value = static_cast<int32_t>(u);
  return 1;
}
// Copies up to maxLength characters plus a terminating zero, so the buffer needs maxLength + 1
// bytes. It returns 1 only when the terminator is found within that limit.
int QTX_readString(const unsigned char** cur, int* remaining, char* buffer, int maxLength) {
  int copied = 0;
  while (*remaining > 0) {
    const unsigned char c = **cur;
    ++*cur;
    --*remaining;
    if (c == 0) {
      buffer[copied] = 0;
      return 1;
    }
    // The character just read is not stored. The cursor still ends past the string's terminator,
    // yet the call reports failure.
    if (copied == maxLength) {
      // Too long: keep what fits and skip the rest of the string.
      buffer[copied] = 0;
      while (*remaining > 0) {
        const unsigned char d = **cur;
        ++*cur;
        --*remaining;
        if (d == 0) return 0;
      }
      return 0;
    }
    buffer[copied++] = static_cast<char>(c);
  }
  // The input ended before any terminator, so the partial text is kept with a terminating zero and
  // 0 is returned.
  buffer[copied] = 0;
  return 0;
}
int QTX_readBool(const unsigned char** cur, int* remaining, uint8_t* value) {
  return get(cur, remaining, value, 1);
}
int QTX_readHeader(const unsigned char** cur, int* remaining, int* type, int* kind,
                   int* payloadLength) {
  unsigned char b[2];
  if (!get(cur, remaining, b, 2)) return 0;
  *type = b[0] >> 3;
  *kind = b[0] & 7;
  *payloadLength = b[1];
  return 1;
}

}  // extern "C"
