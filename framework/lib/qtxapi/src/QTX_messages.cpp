// Composition of the protocol's messages and the readers of its commands.
//
// Each message is built in a buffer of exactly its size on the calling
// thread's stack, after checking that the stack has room for it. Responses
// go straight to the channel in one write; events go to the calling
// thread's ring (QTX_rings.cpp).
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"

#include <alloca.h>
#include <string.h>

namespace qtx {

namespace {
inline unsigned char* put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
  return p + 4;
}
}  // namespace

int composeTraceEvt(unsigned char* out, uint32_t id, uint32_t threadId, uint32_t timestamp,
                    uint8_t kind, const char* text, int length) {
  out[0] = (QTX_MSG_TRACE << 3) | QTX_KIND_EVENT;
  out[1] = static_cast<unsigned char>(14 + length);
  unsigned char* p = put32(put32(put32(out + 2, id), threadId), timestamp);
  *p++ = kind;
  if (length > 0) memcpy(p, text, static_cast<size_t>(length));
  p[length] = 0;
  return 16 + length;
}

}  // namespace qtx

namespace {

enum Sink { kChannel, kQueue };

// Stack the ring push takes beyond the message: its frames, and at a
// thread's first event the allocation of its ring.
constexpr unsigned kPushReserve = 256;

// Fields of one message, written in order by compose().
struct Field {
  enum Kind { U8, U16, U32, STR, RAW } kind;
  uint32_t value;
  const void* data;
  int length;  // RAW: byte count; STR: text length without the 0 byte
};

Field u8(uint32_t v) { return Field{Field::U8, v, nullptr, 0}; }
Field u16(uint32_t v) { return Field{Field::U16, v, nullptr, 0}; }
Field u32(uint32_t v) { return Field{Field::U32, v, nullptr, 0}; }
Field str(const char* s, int length) { return Field{Field::STR, 0, s, length}; }
Field raw(const void* d, int length) { return Field{Field::RAW, 0, d, length}; }

int fieldSize(const Field& f) {
  switch (f.kind) {
    case Field::U8: return 1;
    case Field::U16: return 2;
    case Field::U32: return 4;
    case Field::STR: return f.length + 1;
    case Field::RAW: return f.length;
  }
  return 0;
}

// Composes header and fields and hands the message to its sink. -1 when it
// cannot be composed (payload too long, or no room on the stack).
__attribute__((noinline)) int compose(Sink sink, int type, int kind, const Field* fields,
                                      int count) {
  int payload = 0;
  for (int i = 0; i < count; ++i) payload += fieldSize(fields[i]);
  const int total = payload + 2;
  if (payload > 255 ||
      !qtx::stackRoomFor(static_cast<unsigned>(total) + (sink == kQueue ? kPushReserve : 0u)))
    return QTX_EMSG;
  unsigned char* msg = static_cast<unsigned char*>(alloca(static_cast<size_t>(total)));
  unsigned char* cur = msg;
  int remaining = total;
  if (!QTX_writeHeader(&cur, &remaining, type, kind, payload)) return QTX_EMSG;
  for (int i = 0; i < count; ++i) {
    const Field& f = fields[i];
    int ok = 0;
    switch (f.kind) {
      case Field::U8: ok = QTX_writeUByte(&cur, &remaining, static_cast<uint8_t>(f.value)); break;
      case Field::U16: ok = QTX_writeUInt16(&cur, &remaining, static_cast<uint16_t>(f.value)); break;
      case Field::U32: ok = QTX_writeUInt32(&cur, &remaining, f.value); break;
      case Field::STR:
        ok = QTX_write(&cur, &remaining, f.data, f.length) && QTX_writeUByte(&cur, &remaining, 0);
        break;
      case Field::RAW: ok = QTX_write(&cur, &remaining, f.data, f.length); break;
    }
    if (!ok) return QTX_EMSG;
  }
  return sink == kChannel ? QTX_agentCommWrite(msg, total) : qtx::ringPush(msg, total);
}

template <int N>
int send(int type, int kind, const Field (&fields)[N]) {
  return compose(kChannel, type, kind, fields, N);
}
template <int N>
int push(int type, int kind, const Field (&fields)[N]) {
  return compose(kQueue, type, kind, fields, N);
}

int textLength(const char* s) { return s ? static_cast<int>(strlen(s)) : 0; }

// A trace event straight into the ring, composed in its own frame like
// compose() (the stack guard measures the room where the message is built).
__attribute__((noinline)) int pushTrace(uint32_t id, uint32_t threadId, uint32_t timestamp,
                                        uint8_t kind, const char* text, int length) {
  const int total = 16 + length;
  if (!qtx::stackRoomFor(static_cast<unsigned>(total) + kPushReserve)) return QTX_EMSG;
  unsigned char* msg = static_cast<unsigned char*>(alloca(static_cast<size_t>(total)));
  qtx::composeTraceEvt(msg, id, threadId, timestamp, kind, text, length);
  return qtx::ringPush(msg, total);
}

}  // namespace

namespace qtx {

int pushTraceText(uint32_t id, uint32_t threadId, uint32_t timestamp, uint8_t kind, const char* text,
                  int length) {
  return pushTrace(id, threadId, timestamp, kind, text, length);
}

}  // namespace qtx

extern "C" {

int QTX_sendSilenceResp(uint8_t silence) {
  const Field f[] = {u8(silence)};
  return send(QTX_MSG_SILENCE, QTX_KIND_RESPONSE, f);
}

int QTX_sendQueryScopesResp(uint8_t tag, uint32_t id, uint8_t level) {
  const Field f[] = {u8(tag), u32(id), u8(level)};
  return send(QTX_MSG_QUERY_SCOPES, QTX_KIND_RESPONSE, f);
}

int QTX_sendQueryCallbacksResp(uint8_t tag, uint32_t id, const char* description) {
  // A callback registered without a description is listed with an empty one.
  const Field f[] = {u8(tag), u32(id), str(description ? description : "", textLength(description))};
  return send(QTX_MSG_QUERY_CALLBACKS, QTX_KIND_RESPONSE, f);
}

int QTX_sendGetNameForIdResp(uint8_t tag, uint32_t id, const char* name) {
  const Field f[] = {u8(tag), u32(id), str(name ? name : "", textLength(name))};
  return send(QTX_MSG_NAME_FOR_ID, QTX_KIND_RESPONSE, f);
}

int QTX_sendMakePersistentResp(uint8_t tag, uint8_t success) {
  const Field f[] = {u8(tag), u8(success)};
  return send(QTX_MSG_MAKE_PERSISTENT, QTX_KIND_RESPONSE, f);
}

int QTX_sendCallbackResp(uint8_t tag, uint32_t id, int32_t result1, int32_t result2,
                         int16_t outLength, const unsigned char* outData) {
  if (outLength < 0 || outLength > 240 || (outLength > 0 && !outData)) return QTX_EMSG;
  const Field f[] = {u8(tag),
                     u32(id),
                     u32(static_cast<uint32_t>(result1)),
                     u32(static_cast<uint32_t>(result2)),
                     u16(static_cast<uint16_t>(outLength)),
                     raw(outData, outLength)};
  return send(QTX_MSG_CALLBACK, QTX_KIND_RESPONSE, f);
}

int QTX_sendError(int type, uint8_t tag, int32_t code) {
  const Field f[] = {u8(tag), u32(static_cast<uint32_t>(code))};
  return send(type, QTX_KIND_ERROR, f);
}

int QTX_pushTraceEvt(uint32_t id, uint32_t threadId, uint32_t timestamp, uint8_t kind,
                     const char* text) {
  int length = textLength(text);
  // Payload 14 + length: 242 characters or more cannot be framed at all; 240
  // and 241 fit the length byte but not a 255-byte message, so they are cut.
  if (14 + length > 255) return QTX_EMSG;
  if (16 + length > 255) length = 239;
  return pushTrace(id, threadId, timestamp, kind, text, length);
}

int QTX_pushHexEvt(uint32_t id, uint32_t threadId, uint32_t timestamp, const void* data,
                   uint16_t length) {
  const Field f[] = {u32(id), u32(threadId), u32(timestamp), u16(length), raw(data, length)};
  return push(QTX_MSG_HEX, QTX_KIND_EVENT, f);
}

int QTX_pushCurrentTimeEvt(uint32_t clock, uint32_t timeOfDay, uint32_t date) {
  const Field f[] = {u32(clock), u32(timeOfDay), u32(date)};
  return push(QTX_MSG_CURRENT_TIME, QTX_KIND_EVENT, f);
}

int QTX_pushError(int type, uint8_t tag, int32_t code) {
  const Field f[] = {u8(tag), u32(static_cast<uint32_t>(code))};
  return push(type, QTX_KIND_ERROR, f);
}

int QTX_rcvSilenceCmd(const unsigned char** cur, int* remaining, uint8_t* silence) {
  return QTX_readBool(cur, remaining, silence) ? 1 : QTX_EMSG;
}
int QTX_rcvQueryScopesCmd(const unsigned char** cur, int* remaining, uint8_t* tag) {
  return QTX_readUByte(cur, remaining, tag) ? 1 : QTX_EMSG;
}
int QTX_rcvQueryCallbacksCmd(const unsigned char** cur, int* remaining, uint8_t* tag) {
  return QTX_readUByte(cur, remaining, tag) ? 1 : QTX_EMSG;
}
int QTX_rcvGetNameForIdCmd(const unsigned char** cur, int* remaining, uint8_t* tag, uint32_t* id) {
  return QTX_readUByte(cur, remaining, tag) && QTX_readUInt32(cur, remaining, id) ? 1 : QTX_EMSG;
}
int QTX_rcvMakePersistentCmd(const unsigned char** cur, int* remaining, uint8_t* tag) {
  return QTX_readUByte(cur, remaining, tag) ? 1 : QTX_EMSG;
}
int QTX_rcvSetScopeCmd(const unsigned char** cur, int* remaining, uint8_t* tag, uint32_t* id,
                       uint8_t* level) {
  return QTX_readUByte(cur, remaining, tag) && QTX_readUInt32(cur, remaining, id) &&
                 QTX_readUByte(cur, remaining, level)
             ? 1
             : QTX_EMSG;
}
int QTX_rcvCallbackCmd(const unsigned char** cur, int* remaining, uint8_t* tag, uint32_t* id,
                       int32_t* arg1, int32_t* arg2, int16_t* length) {
  return QTX_readUByte(cur, remaining, tag) && QTX_readUInt32(cur, remaining, id) &&
                 QTX_readInt32(cur, remaining, arg1) && QTX_readInt32(cur, remaining, arg2) &&
                 QTX_readInt16(cur, remaining, length)
             ? 1
             : QTX_EMSG;
}
int QTX_rcvCallbackCmdData(const unsigned char** cur, int* remaining, unsigned char* data,
                           int16_t length) {
  if (length < 0) return QTX_EMSG;
  return QTX_read(cur, remaining, data, length) ? 1 : QTX_EMSG;
}

}  // extern "C"
