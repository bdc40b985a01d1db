// Trace agent protocol: encoding primitives, the agent channel, responses,
// command readers and the agent thread.
//
// Every message is a 2-byte header followed by at most 255 payload bytes:
//   byte 0 = (type << 3) | (kind & 7), byte 1 = payload length.
// Kinds: 1 command (agent -> client), 2 response, 3 event, 7 error.
// Integers are big-endian; strings carry their terminating 0 byte.
//
// Agent channel on Linux: the device path is "/dev/KVZQTXagent" unless the
// environment variable QTX_AGENT_DEVICE names another one. A Unix-domain
// stream socket is connected to; any other path is opened read-write. The
// client first writes a registration record:
//   uint32 BE 0x80040300, uint16 BE n = name length + 1, the name, a 0 byte
// and the agent answers with a 4-byte big-endian status, 0 meaning success.
// After that the stream carries exactly the protocol's messages in both
// directions, one write per message.
#ifndef QTX_PROTOCOL_H
#define QTX_PROTOCOL_H

#include "QTX_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QTX_KIND_COMMAND = 1, QTX_KIND_RESPONSE = 2, QTX_KIND_EVENT = 3, QTX_KIND_ERROR = 7 };

enum {
  QTX_MSG_SILENCE = 3,
  QTX_MSG_QUERY_SCOPES = 5,
  QTX_MSG_QUERY_CALLBACKS = 6,
  QTX_MSG_NAME_FOR_ID = 7,
  QTX_MSG_MAKE_PERSISTENT = 8,
  QTX_MSG_SET_SCOPE = 9,
  QTX_MSG_CALLBACK = 10,
  QTX_MSG_TRACE = 11,
  QTX_MSG_HEX = 12,
  QTX_MSG_CURRENT_TIME = 13
};

#define QTX_AGENT_DEFAULT_DEVICE "/dev/KVZQTXagent"
#define QTX_AGENT_DEVICE_ENV "QTX_AGENT_DEVICE"
#define QTX_AGENT_REGISTER_CODE 0x80040300u

// ---- encoding primitives: 1 written/read, 0 does not fit ----
QTX_EXPORT int QTX_write(unsigned char** cur, int* remaining, const void* data, int length);
QTX_EXPORT int QTX_writeUByte(unsigned char** cur, int* remaining, uint8_t value);
QTX_EXPORT int QTX_writeSByte(unsigned char** cur, int* remaining, int8_t value);
QTX_EXPORT int QTX_writeUInt16(unsigned char** cur, int* remaining, uint16_t value);
QTX_EXPORT int QTX_writeInt16(unsigned char** cur, int* remaining, int16_t value);
QTX_EXPORT int QTX_writeUInt32(unsigned char** cur, int* remaining, uint32_t value);
QTX_EXPORT int QTX_writeInt32(unsigned char** cur, int* remaining, int32_t value);
QTX_EXPORT int QTX_writeString(unsigned char** cur, int* remaining, const char* text);
QTX_EXPORT int QTX_writeBool(unsigned char** cur, int* remaining, uint8_t value);
QTX_EXPORT int QTX_writeHeader(unsigned char** cur, int* remaining, int type, int kind,
                               int payloadLength);

QTX_EXPORT int QTX_read(const unsigned char** cur, int* remaining, void* data, int length);
QTX_EXPORT int QTX_readUByte(const unsigned char** cur, int* remaining, uint8_t* value);
QTX_EXPORT int QTX_readSByte(const unsigned char** cur, int* remaining, int8_t* value);
QTX_EXPORT int QTX_readUInt16(const unsigned char** cur, int* remaining, uint16_t* value);
QTX_EXPORT int QTX_readInt16(const unsigned char** cur, int* remaining, int16_t* value);
QTX_EXPORT int QTX_readUInt32(const unsigned char** cur, int* remaining, uint32_t* value);
QTX_EXPORT int QTX_readInt32(const unsigned char** cur, int* remaining, int32_t* value);
// Copies up to maxLength bytes of a 0-terminated string into buffer (which
// holds maxLength + 1 bytes) and terminates it. 0 when the string was longer
// (the rest is skipped) or the payload ends before its 0 byte.
QTX_EXPORT int QTX_readString(const unsigned char** cur, int* remaining, char* buffer,
                              int maxLength);
QTX_EXPORT int QTX_readBool(const unsigned char** cur, int* remaining, uint8_t* value);
QTX_EXPORT int QTX_readHeader(const unsigned char** cur, int* remaining, int* type, int* kind,
                              int* payloadLength);

// ---- channel ----
QTX_EXPORT int QTX_agentCommOpen(const char* appName, int unused);
QTX_EXPORT int QTX_agentCommIsOpen(void);
QTX_EXPORT int QTX_agentCommRead(void* buffer, int count);
QTX_EXPORT int QTX_agentCommWrite(const void* data, int count);
QTX_EXPORT int QTX_agentCommClose(void);

// ---- responses, written directly to the channel ----
QTX_EXPORT int QTX_sendSilenceResp(uint8_t silence);
QTX_EXPORT int QTX_sendQueryScopesResp(uint8_t tag, uint32_t id, uint8_t level);
QTX_EXPORT int QTX_sendQueryCallbacksResp(uint8_t tag, uint32_t id, const char* description);
QTX_EXPORT int QTX_sendGetNameForIdResp(uint8_t tag, uint32_t id, const char* name);
QTX_EXPORT int QTX_sendMakePersistentResp(uint8_t tag, uint8_t success);
QTX_EXPORT int QTX_sendCallbackResp(uint8_t tag, uint32_t id, int32_t result1, int32_t result2,
                                    int16_t outLength, const unsigned char* outData);
QTX_EXPORT int QTX_sendError(int type, uint8_t tag, int32_t code);

// ---- events, handed to the agent queue ----
QTX_EXPORT int QTX_pushTraceEvt(uint32_t id, uint32_t threadId, uint32_t timestamp, uint8_t kind,
                                const char* text);
QTX_EXPORT int QTX_pushHexEvt(uint32_t id, uint32_t threadId, uint32_t timestamp,
                              const void* data, uint16_t length);
QTX_EXPORT int QTX_pushCurrentTimeEvt(uint32_t clock, uint32_t timeOfDay, uint32_t date);
QTX_EXPORT int QTX_pushError(int type, uint8_t tag, int32_t code);

// ---- command readers: 1, or -1 when the payload is too short ----
QTX_EXPORT int QTX_rcvSilenceCmd(const unsigned char** cur, int* remaining, uint8_t* silence);
QTX_EXPORT int QTX_rcvQueryScopesCmd(const unsigned char** cur, int* remaining, uint8_t* tag);
QTX_EXPORT int QTX_rcvQueryCallbacksCmd(const unsigned char** cur, int* remaining, uint8_t* tag);
QTX_EXPORT int QTX_rcvGetNameForIdCmd(const unsigned char** cur, int* remaining, uint8_t* tag,
                                      uint32_t* id);
QTX_EXPORT int QTX_rcvMakePersistentCmd(const unsigned char** cur, int* remaining, uint8_t* tag);
QTX_EXPORT int QTX_rcvSetScopeCmd(const unsigned char** cur, int* remaining, uint8_t* tag,
                                  uint32_t* id, uint8_t* level);
QTX_EXPORT int QTX_rcvCallbackCmd(const unsigned char** cur, int* remaining, uint8_t* tag,
                                  uint32_t* id, int32_t* arg1, int32_t* arg2, int16_t* length);
QTX_EXPORT int QTX_rcvCallbackCmdData(const unsigned char** cur, int* remaining,
                                      unsigned char* data, int16_t length);

// ---- agent thread ----
QTX_EXPORT int QTX_agentThreadInit(void);
QTX_EXPORT int QTX_agentThreadExit(void);
// Thread body; the argument is the host's QTX_StorageWriteFn (may be null).
QTX_EXPORT void* QTX_agentThreadProc(void* writeFn);
// Reads the payload of one command and answers it. Returns 1 or a negative
// code; *tag receives the tag to put into an error message.
QTX_EXPORT int QTX_handleAgentRequest(int type, int kind, int payloadLength, uint8_t* tag,
                                      QTX_StorageWriteFn writeFn);

#ifdef __cplusplus
}
#endif

#endif
