// Trace output: entry, exit, trace lines, errors, warnings, hex dumps and
// current-time events, and the process-wide silence flag.
#include <cstring>
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"

#include <stdio.h>

extern "C" {
unsigned char g_bSilence = 0;
uint32_t guiStartTime = 0;
}

namespace {

bool outputBlocked() {
  return qtx::loadByte(&g_bSilence) == 1 || !QTX_agentCommIsOpen();
}

uint32_t timestamp() {
  return QTX_getSysClk() - __atomic_load_n(&guiStartTime, __ATOMIC_RELAXED);
}

uint32_t threadId() { return static_cast<uint32_t>(QTX_threadGetCurrentID()); }

int traceEvent(const tagQTX_ScopeEntry* scope, uint8_t kind, const char* text) {
  if (outputBlocked()) return QTX_ECLOSED;
  return QTX_pushTraceEvt(scope->uiId, threadId(), timestamp(), kind, text);
}

}  // namespace

extern "C" {

int QTX_entry(const tagQTX_ScopeEntry* scope) { return traceEvent(scope, QTX_LVL_ENTRY, ""); }
int QTX_exit(const tagQTX_ScopeEntry* scope) { return traceEvent(scope, QTX_LVL_EXIT, ""); }
int QTX_error(const tagQTX_ScopeEntry* scope, const char* text) {
  return traceEvent(scope, QTX_LVL_ERROR, text);
}
int QTX_warning(const tagQTX_ScopeEntry* scope, const char* text) {
  return traceEvent(scope, QTX_LVL_WARNING, text);
}

namespace {
// The format without the literal "0x"/"0X" right in front of each %p
// conversion, in 'out'. False (out unusable) when it does not fit.
bool dropPointerPrefixes(const char* format, char* out, size_t size) {
  size_t n = 0;
  size_t literalFrom = 0;  // where the text since the last conversion starts
  for (const char* p = format; *p != 0; ++p) {
    if (n + 1 >= size) return false;
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    if (p[1] == '%') {  // a literal percent sign: copy both
      if (n + 2 >= size) return false;
      out[n++] = *p++;
      out[n++] = *p;
      continue;
    }
    // A bare %p right after a literal "0x" (not the tail of an earlier
    // conversion such as "%0x") loses that "0x".
    if (p[1] == 'p' && n >= literalFrom + 2 && out[n - 2] == '0' && (out[n - 1] == 'x' || out[n - 1] == 'X')) {
      n -= 2;
    }
    // Copy the conversion up to its letter.
    out[n++] = *p;
    while (p[1] != 0 && strchr("diouxXeEfFgGaAcspn", p[1]) == nullptr) {
      if (n + 1 >= size) return false;
      out[n++] = *++p;
    }
    if (p[1] != 0) {
      if (n + 1 >= size) return false;
      out[n++] = *++p;
    }
    literalFrom = n;
  }
  out[n] = 0;
  return true;
}

bool hasPrefixedPointer(const char* format) {
  return strstr(format, "0x%p") != nullptr || strstr(format, "0X%p") != nullptr;
}

__attribute__((noinline)) int formatFixed(char* text, size_t size, const char* format, va_list args) {
  char fixed[256];
  if (!dropPointerPrefixes(format, fixed, sizeof fixed)) return vsnprintf(text, size, format, args);
  return vsnprintf(text, size, fixed, args);
}
}  // namespace

int QTX_formatText(char* text, size_t size, const char* format, va_list args) {
  if (format == nullptr) {
    if (size > 0) text[0] = 0;
    return 0;
  }
  // A text without conversions is copied as it is (what vsnprintf would
  // give, without its set-up): the common trace line of a fixed text.
  const size_t plain = strcspn(format, "%");
  if (format[plain] == 0) {
    if (size > 0) {
      const size_t n = plain < size - 1 ? plain : size - 1;
      memcpy(text, format, n);
      text[n] = 0;
    }
    return static_cast<int>(plain);
  }
  // The copy of the format is made only for texts that need it.
  // (from two characters before the first conversion: a "0x" in front of it counts)
  if (hasPrefixedPointer(format + (plain >= 2 ? plain - 2 : 0))) return formatFixed(text, size, format, args);
  return vsnprintf(text, size, format, args);
}

int QTX_traceV(const tagQTX_ScopeEntry* scope, const char* format, va_list args) {
  if (outputBlocked()) return QTX_ECLOSED;
  // The 240-byte format buffer lives on this stack too.
  if (qtx::stackAvailInline() <= 376) return QTX_EMSG;
  char text[240];
  // The formatter's count gives the length (cut to the buffer), so the text
  // is not measured a second time.
  const int n = QTX_formatText(text, sizeof text, format, args);
  const int length = n < 0 ? static_cast<int>(strnlen(text, sizeof text - 1))
                           : (n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
  return qtx::pushTraceText(scope->uiId, threadId(), timestamp(), QTX_LVL_TRACE, text, length);
}

int QTX_trace(const tagQTX_ScopeEntry* scope, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = QTX_traceV(scope, format, args);
  va_end(args);
  return rc;
}

int QTX_hex(const tagQTX_ScopeEntry* scope, const void* data, unsigned int length) {
  if (outputBlocked()) return QTX_ECLOSED;
  if (length > 239) length = 239;
  return QTX_pushHexEvt(scope->uiId, threadId(), timestamp(), data,
                        static_cast<uint16_t>(length));
}

int QTX_settime(int year, int month, int day, int hour, int minute, int second,
                int millisecond) {
  const uint32_t timeOfDay =
      static_cast<uint32_t>(hour) * 3600000u + static_cast<uint32_t>(minute) * 60000u +
      static_cast<uint32_t>(second) * 1000u + static_cast<uint32_t>(millisecond);
  const uint32_t date = (static_cast<uint32_t>(year) << 16) |
                        ((static_cast<uint32_t>(month) & 0xFFu) << 8) |
                        (static_cast<uint32_t>(day) & 0xFFu);
  return QTX_pushCurrentTimeEvt(QTX_getSysClk(), timeOfDay, date);
}

int QTX_setSilence(int silence) {
  qtx::storeByte(&g_bSilence, static_cast<unsigned char>(silence & 0xFF));
  return silence;
}

int QTX_isSilence(void) { return qtx::loadByte(&g_bSilence); }

// Console and backtrace helpers of the trace-site pattern (QTX_tracesite.h).
void QTX_consolePrint(const char* text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

void QTX_dumpBacktrace(const char* text) {
  fprintf(stderr, "%s\n", text);
  qtx::osDumpBacktrace();
}

}  // extern "C"
