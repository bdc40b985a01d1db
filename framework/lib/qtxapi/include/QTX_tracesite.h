// The calling pattern of a trace site: one line per site.
//
//   QTX_SCOPE(EvLoop_CHmiDispatcher, 0x3C);       // at namespace scope, .cpp
//   QTX_EXTERN_SCOPE(EvLoop_CHmiDispatcher);      // to share it between files
//
//   void CHmiDispatcher::dispatch() {
//     QTX_USE(EvLoop_CHmiDispatcher);             // entry/exit events
//     QTX_TRACE(EvLoop_CHmiDispatcher, "event %u", id);
//     QTX_ERROR(EvLoop_CHmiDispatcher, "no unit %d", n);
//     QTX_WARNING(EvLoop_CHmiDispatcher, "slow: %d ms", ms);
//     QTX_HEX(EvLoop_CHmiDispatcher, data, length);
//   }
//
// Every macro reads the scope's level byte first and formats nothing when
// the bit is clear, so a disabled site costs one byte test. A level changed
// by the trace tool takes effect at the next call.
//
// Console copies (bit 0x40) go through QTX_CONSOLE_PRINT(text), an error text
// longer than 239 characters through QTX_DUMP_BACKTRACE(text). Define either
// before including this header to route them elsewhere (such as the base
// library's console and backtrace helpers).
#ifndef QTX_TRACESITE_H
#define QTX_TRACESITE_H

#include "QTX_CppScopeEntry.h"
#include "QTX_CppScopeUse.h"
#include "QTX_api.h"

#include <stdio.h>

extern "C" {
QTX_EXPORT void QTX_consolePrint(const char* text);
QTX_EXPORT void QTX_dumpBacktrace(const char* text);
}

#ifndef QTX_CONSOLE_PRINT
#define QTX_CONSOLE_PRINT(text) QTX_consolePrint(text)
#endif
#ifndef QTX_DUMP_BACKTRACE
#define QTX_DUMP_BACKTRACE(text) QTX_dumpBacktrace(text)
#endif

// The scope object of a scope name: __QTX<name>.
#define QTX_SCOPE_OBJ(name) __QTX##name
#define QTX_SCOPE(name, level) QTX_CppScopeEntry __QTX##name(#name, (level))
#define QTX_EXTERN_SCOPE(name) extern QTX_CppScopeEntry __QTX##name
#define QTX_USE(name) QTX_CppScopeUse __qtxScopeUse(&__QTX##name)

// The level byte is written by the agent thread and read by every tracing
// thread; a relaxed byte load costs the same as a plain one.
inline unsigned char QTX_levelOf(const tagQTX_ScopeEntry& scope) {
  return __atomic_load_n(&scope.ucLevel, __ATOMIC_RELAXED);
}

namespace qtx_site {

enum { kTextBuffer = 240 };

__attribute__((format(printf, 3, 4))) inline void trace(const tagQTX_ScopeEntry& scope,
                                                         unsigned char level, const char* format,
                                                         ...) {
  va_list args;
  if (level & QTX_LVL_CONSOLE) {
    char line[kTextBuffer];
    va_start(args, format);
    QTX_formatText(line, sizeof line, format, args);
    va_end(args);
    QTX_CONSOLE_PRINT(line);
  }
  if (level & QTX_LVL_TRACE) {
    va_start(args, format);
    QTX_traceV(&scope, format, args);
    va_end(args);
  }
}

// Errors (bit 0x10) and warnings (bit 0x20) share the pattern: format into a
// 240-byte buffer, copy to the console on 0x40, then send the text unless it
// was longer than 239 characters.
__attribute__((format(printf, 4, 5))) inline void report(const tagQTX_ScopeEntry& scope,
                                                          unsigned char level, unsigned char bit,
                                                          const char* format, ...) {
  char text[kTextBuffer];
  va_list args;
  va_start(args, format);
  const int n = QTX_formatText(text, sizeof text, format, args);
  va_end(args);
  if (level & QTX_LVL_CONSOLE) QTX_CONSOLE_PRINT(text);
  if (!(level & bit)) return;
  const bool tooLong = n > kTextBuffer - 1;
  if (bit == QTX_LVL_ERROR) {
    if (tooLong)
      QTX_DUMP_BACKTRACE("<error message too long>");
    else
      QTX_error(&scope, text);
  } else {
    QTX_warning(&scope, tooLong ? "<warning message too long>" : text);
  }
}

}  // namespace qtx_site

#define QTX_TRACE(name, ...)                                                               \
  do {                                                                                     \
    const unsigned char qtxLvl_ = QTX_levelOf(__QTX##name);                                \
    if (qtxLvl_ & (QTX_LVL_TRACE | QTX_LVL_CONSOLE)) qtx_site::trace(__QTX##name, qtxLvl_, __VA_ARGS__); \
  } while (0)

#define QTX_ERROR(name, ...)                                                               \
  do {                                                                                     \
    const unsigned char qtxLvl_ = QTX_levelOf(__QTX##name);                                \
    if (qtxLvl_ & (QTX_LVL_ERROR | QTX_LVL_CONSOLE))                                       \
      qtx_site::report(__QTX##name, qtxLvl_, QTX_LVL_ERROR, __VA_ARGS__);                  \
  } while (0)

#define QTX_WARNING(name, ...)                                                             \
  do {                                                                                     \
    const unsigned char qtxLvl_ = QTX_levelOf(__QTX##name);                                \
    if (qtxLvl_ & (QTX_LVL_WARNING | QTX_LVL_CONSOLE))                                     \
      qtx_site::report(__QTX##name, qtxLvl_, QTX_LVL_WARNING, __VA_ARGS__);                \
  } while (0)

#define QTX_HEX(name, data, length)                                                        \
  do {                                                                                     \
    if (QTX_levelOf(__QTX##name) & QTX_LVL_HEX) QTX_hex(&__QTX##name, (data), (length));   \
  } while (0)

#endif
