// A trace client process for agents that stop reading or go away. It has many
// scopes, so a listing of them outlasts the channel's buffer, and takes one
// command per line on its standard input, answering on its standard output:
//   burst N       trace N events of 200 characters: "burst QUEUED DROPPED"
//   rate N SECS   trace N events a second for SECS seconds, evenly paced:
//                 "rate QUEUED DROPPED"
//   load PATH     load a plugin library and look up its scope: "loaded ID"
//   wait-closed   wait up to 30 s for the channel to close on its own:
//                 "channel closed" or "channel open"
//   close         close the trace client: "closed RESULT MILLISECONDS", exit 0
#include "QTX_CppScopeEntry.h"
#include "QTX_os.h"
#include "QTX_protocol.h"
#include "QTX_tracesite.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <thread>

QTX_SCOPE(E2E_Peer, 0x3C);

namespace {

constexpr int kScopes = 1000;
char s_names[kScopes][20];

void answer(const char* format, long a = 0, long b = 0) {
  printf(format, a, b);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < kScopes; ++i) {
    snprintf(s_names[i], sizeof s_names[i], "E2E_Many_%d", i);
    new QTX_CppScopeEntry(s_names[i], 0);  // registered for the life of the process
  }
  if (QTX_open(argc > 1 ? argv[1] : "peer", 64, nullptr, nullptr) != 1) return 2;
  answer("open\n");
  const char text[] =
      "................................................................................"
      "................................................................................"
      "........................................";
  char line[512];
  while (fgets(line, sizeof line, stdin)) {
    long n = 0;
    long seconds = 0;
    char path[480];
    if (sscanf(line, "burst %ld", &n) == 1) {
      long queued = 0, dropped = 0;
      for (long i = 0; i < n; ++i)
        (QTX_trace(&QTX_SCOPE_OBJ(E2E_Peer), "%s", text) == 1 ? queued : dropped)++;
      answer("burst %ld %ld\n", queued, dropped);
    } else if (sscanf(line, "rate %ld %ld", &n, &seconds) == 2 && n > 0 && seconds >= 0) {
      // Event i is due i/n seconds after the start; a slice of 1 ms is traced
      // at a time, so the rate holds however coarse the sleeps are.
      long queued = 0, dropped = 0;
      const auto start = std::chrono::steady_clock::now();
      const long total = n * seconds;
      for (long i = 0; i < total; ++i) {
        if (i % (n / 1000 + 1) == 0)
          std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / n));
        (QTX_trace(&QTX_SCOPE_OBJ(E2E_Peer), "rate event %ld of %ld at %ld per second", i + 1, total, n) == 1
             ? queued
             : dropped)++;
      }
      answer("rate %ld %ld\n", queued, dropped);
    } else if (sscanf(line, "load %479s", path) == 1) {
      void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);  // stays loaded: its scope is registered
      const tagQTX_ScopeEntry* e = lib ? QTX_findEntry(QTX_hash("E2E_Plugin")) : nullptr;
      if (e) {
        answer("loaded %lu\n", static_cast<unsigned long>(e->uiId));
      } else {
        answer("load failed\n");
      }
    } else if (strcmp(line, "wait-closed\n") == 0) {
      for (int i = 0; i < 3000 && QTX_agentCommIsOpen(); ++i) QTX_threadSleep(10);
      answer(QTX_agentCommIsOpen() ? "channel open\n" : "channel closed\n");
    } else if (strcmp(line, "close\n") == 0) {
      const auto start = std::chrono::steady_clock::now();
      const int rc = QTX_close();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      answer("closed %ld %ld\n", rc, static_cast<long>(ms));
      return 0;
    }
  }
  return 3;
}
