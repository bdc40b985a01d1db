// Trace client: entries, registry, trace output and the host's open/close.
//
// Code names places in itself as scopes and offers functions to the trace
// tool as callbacks; both are trace entries registered in one process-wide
// registry under a 32-bit id derived from the name. Trace calls compose a
// small binary event on the calling thread and hand it to the agent queue;
// the trace thread writes it to the agent channel.
//
// Failures are return values: see the QTX_E* codes below.
#ifndef QTX_API_H
#define QTX_API_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QTX_EXPORT __attribute__((visibility("default")))

// Result codes shared by the whole trace client.
enum {
  QTX_EMSG = -1,         // message cannot be composed, or payload too short
  QTX_ECLOSED = -2,      // channel not open (or cannot be opened); output silenced
  QTX_EOPEN = -3,        // channel already open
  QTX_ENOMEM = -4,       // no memory
  QTX_ECUT = -5,         // queued message longer than the reader's buffer, cut
  QTX_ETOOLONG = -6,     // message longer than 256 bytes refused by the agent queue
  QTX_ENOENTRY = -7,     // no entry with the id, or an entry of the wrong kind
  QTX_EUNKNOWN = -8,     // not a known command
  QTX_EOVERFLOW = -9,    // events lost because the agent queue was full
  QTX_EINVAL = -10,      // invalid queue argument
  QTX_EFULL = -11,       // queue full
  QTX_EEMPTY = -12,      // queue empty
  QTX_ETHREAD = -13,     // a thread cannot be started
  QTX_EIO = -16,         // read or write on the channel failed
  QTX_ESEM = -18         // semaphore failed or does not exist
};

// Level bits of a scope; the kind byte of a trace event uses the same values.
enum {
  QTX_LVL_ENTRY = 0x01,
  QTX_LVL_EXIT = 0x02,
  QTX_LVL_TRACE = 0x04,
  QTX_LVL_HEX = 0x08,
  QTX_LVL_ERROR = 0x10,
  QTX_LVL_WARNING = 0x20,
  QTX_LVL_CONSOLE = 0x40
};

enum { QTX_TYPE_SCOPE = 0, QTX_TYPE_CALLBACK = 1 };

// A callback offered to the trace tool: arguments 1 and 2, the two result
// places, the input data and its length, and the places for the output data
// (allocated with QTX_heapalloc, freed by the library after sending) and its
// length.
typedef void (*QTX_CallbackFn)(int32_t arg1, int32_t arg2, int32_t* result1, int32_t* result2,
                               const unsigned char* data, int16_t length,
                               unsigned char** outData, int16_t* outLength);

// Storage callbacks handed to QTX_open. op: 0 begin, 1 one scope, 2 end.
// Negative results are failures. For ops 0 and 2 the other arguments are 0/null.
typedef int (*QTX_StorageReadFn)(int op, int id, const char* name, unsigned char* level);
typedef int (*QTX_StorageWriteFn)(int op, int id, const char* name, int level);

enum { QTX_STORAGE_BEGIN = 0, QTX_STORAGE_SCOPE = 1, QTX_STORAGE_END = 2 };

// A trace entry. Scopes and callbacks share the first six fields; the level
// and the callback function share one storage place.
typedef struct tagQTX_ScopeEntry {
  uint32_t uiId;
  const char* pszName;
  struct tagQTX_ScopeEntry* pLeft;
  struct tagQTX_ScopeEntry* pRight;
  uint16_t usHeight;
  uint16_t usType;
  union {
    unsigned char ucLevel;
    QTX_CallbackFn pfnCallback;
  };
  const char* pszDescription;
} tagQTX_ScopeEntry;

// Process-wide silence flag: silenced exactly when it holds 1.
QTX_EXPORT extern unsigned char g_bSilence;
// Subtracted from the trace clock in trace and hex events (milliseconds).
QTX_EXPORT extern uint32_t guiStartTime;

// ---- registry ----
QTX_EXPORT uint32_t QTX_hash(const char* name);
// 1 inserted; 2 this entry was already registered under this id.
QTX_EXPORT int QTX_registerEntry(tagQTX_ScopeEntry* entry, const char* name);
QTX_EXPORT tagQTX_ScopeEntry* QTX_findEntry(uint32_t id);
QTX_EXPORT tagQTX_ScopeEntry* QTX_getRoot(void);
// Applies stored levels to every registered scope; always 1.
QTX_EXPORT int QTX_initScopesFromStorage(QTX_StorageReadFn fn);

// ---- trace output (1 queued, 0 dropped, negative: QTX_E* code) ----
QTX_EXPORT int QTX_entry(const tagQTX_ScopeEntry* scope);
QTX_EXPORT int QTX_exit(const tagQTX_ScopeEntry* scope);
QTX_EXPORT int QTX_trace(const tagQTX_ScopeEntry* scope, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// vsnprintf for trace texts. Texts written for the original platform put a
// literal "0x" before a pointer conversion ("0x%p"), whose %p printed bare
// hex there; here %p prints its own "0x". The literal one in front of a %p is
// left out, so the pointer shows once prefixed ("0x7f..."); the texts stay
// as they are written. Returns what vsnprintf returns.
QTX_EXPORT int QTX_formatText(char* text, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
QTX_EXPORT int QTX_traceV(const tagQTX_ScopeEntry* scope, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
QTX_EXPORT int QTX_error(const tagQTX_ScopeEntry* scope, const char* text);
QTX_EXPORT int QTX_warning(const tagQTX_ScopeEntry* scope, const char* text);
QTX_EXPORT int QTX_hex(const tagQTX_ScopeEntry* scope, const void* data, unsigned int length);
QTX_EXPORT int QTX_settime(int year, int month, int day, int hour, int minute, int second,
                           int millisecond);
QTX_EXPORT int QTX_setSilence(int silence);
QTX_EXPORT int QTX_isSilence(void);

// ---- host ----
// Applies stored levels, opens the agent channel, builds the agent queue and
// starts the agent and trace threads. 1 or a negative code.
QTX_EXPORT int QTX_open(const char* appName, int queueCapacity, QTX_StorageReadFn readFn,
                        QTX_StorageWriteFn writeFn);
// Drains the queue, closes the channel, ends both threads. -1 when a thread
// did not end; else the channel close result if negative; else the queue
// destruction result.
QTX_EXPORT int QTX_close(void);
QTX_EXPORT void QTX_setAllocators(void* (*allocFn)(unsigned int), void (*freeFn)(void*));
QTX_EXPORT void* QTX_heapalloc(unsigned int size);
QTX_EXPORT void QTX_heapfree(void* ptr);

#ifdef __cplusplus
}
#endif

#endif
