// A trace client process for the end-to-end test with the real qtxagent.
#include "QTX_CppCallbackEntry.h"
#include "QTX_os.h"
#include "QTX_tracesite.h"

QTX_SCOPE(E2E_Client, 0x3C);

namespace {

void echo(int32_t a1, int32_t a2, int32_t* r1, int32_t* r2, const unsigned char* data, int16_t n,
          unsigned char** out, int16_t* outLength) {
  *r1 = a1 + a2;
  *r2 = n;
  if (n > 0) {
    *out = static_cast<unsigned char*>(QTX_heapalloc(unsigned(n)));
    for (int i = 0; i < n; ++i) (*out)[i] = static_cast<unsigned char>(data[i] + 1);
    *outLength = n;
  }
}
QTX_CppCallbackEntry g_echo("E2E_Echo", echo, "adds its arguments, increments the data");

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "e2e";
  if (QTX_open(name, 64, nullptr, nullptr) != 1) return 2;
  QTX_TRACE(E2E_Client, "hello from %s", name);
  QTX_HEX(E2E_Client, "\x01\x02\xAB", 3);
  QTX_ERROR(E2E_Client, "error %d", 7);
  QTX_WARNING(E2E_Client, "warning %d", 8);
  QTX_settime(2024, 7, 15, 13, 45, 30, 250);
  // The tool switches entry and exit on; give it a minute at most.
  for (int i = 0; i < 6000 && !(QTX_levelOf(QTX_SCOPE_OBJ(E2E_Client)) & QTX_LVL_EXIT); ++i)
    QTX_threadSleep(10);
  {
    QTX_USE(E2E_Client);
    QTX_TRACE(E2E_Client, "inside");
  }
  return QTX_close() == 1 ? 0 : 3;
}
