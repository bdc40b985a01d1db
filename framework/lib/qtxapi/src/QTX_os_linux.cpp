// The trace client's OS layer, the Linux part (see QTX_os.cpp for the part
// every POSIX system shares): the stack bounds of the calling thread, thread
// names, an adaptive mutex and glibc's back trace.
#include "QTX_internal.h"

#include <execinfo.h>
#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

namespace {

// Lowest usable address of this thread's stack, found once per thread.
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_stackLow = 0;

uintptr_t findStackLow() {
  pthread_attr_t attr;
  uintptr_t low = 1;  // unknown: treat the stack as roomy rather than refuse everything
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    size_t guard = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      pthread_attr_getguardsize(&attr, &guard);
      low = reinterpret_cast<uintptr_t>(addr) + guard;
    }
    pthread_attr_destroy(&attr);
  }
  return low;
}

}  // namespace

namespace qtx {

unsigned long stackAvailInline() {
  uintptr_t low = t_stackLow;
  if (low == 0) {
    low = findStackLow();
    t_stackLow = low;
  }
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > low ? static_cast<unsigned long>(here - low) : 0;
}

void osSetThreadName(pthread_t thread, const char* name) {
  char shortName[16] = {};  // the kernel keeps 15 characters
  for (int i = 0; i < 15 && name[i]; ++i) shortName[i] = name[i];
  pthread_setname_np(thread, shortName);
}

int osMutexInitFast(pthread_mutex_t* mutex) {
  pthread_mutexattr_t ma;
  int rc = pthread_mutexattr_init(&ma);
  if (rc != 0) return rc;
  // Short critical sections: spin briefly before sleeping on contention.
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_ADAPTIVE_NP);
  rc = pthread_mutex_init(mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  return rc;
}

void osDumpBacktrace() {
  void* frames[32];
  const int n = backtrace(frames, 32);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace qtx
