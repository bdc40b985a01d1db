// The agent thread's command handling: reads one command's payload and
// answers it on the channel.
#include "QTX_internal.h"
#include "QTX_os.h"
#include "QTX_protocol.h"

#include <alloca.h>

namespace {

// A listing of the scopes or the callbacks: one response per entry in
// ascending id order, then the closing response. The entries are copied
// under the registry's lock and sent without it, so an agent that stops
// reading blocks only this thread, never a registration or a lookup; an
// entry registered meanwhile is not in this listing.
int sendListing(bool scopes, uint8_t tag) {
  qtx::EntryView* views = nullptr;
  const int count = qtx::snapshotEntries(scopes ? QTX_TYPE_SCOPE : QTX_TYPE_CALLBACK, &views);
  if (count < 0) return count;
  int rc = 1;
  for (int i = 0; i < count && rc >= 0; ++i)
    rc = scopes ? QTX_sendQueryScopesResp(tag, views[i].id, views[i].level)
                : QTX_sendQueryCallbacksResp(tag, views[i].id, views[i].description);
  QTX_heapfree(views);
  if (rc < 0) return rc;
  return scopes ? QTX_sendQueryScopesResp(tag, 0, 0) : QTX_sendQueryCallbacksResp(tag, 0, "");
}

int persistStep(tagQTX_ScopeEntry* e, void* ctx) {
  QTX_StorageWriteFn fn = reinterpret_cast<QTX_StorageWriteFn>(ctx);
  return fn(QTX_STORAGE_SCOPE, static_cast<int>(e->uiId), e->pszName, qtx::loadByte(&e->ucLevel));
}

bool persistLevels(QTX_StorageWriteFn fn) {
  if (!fn) return false;
  int last = fn(QTX_STORAGE_BEGIN, 0, nullptr, 0);
  if (last < 0) return false;
  last = qtx::walkEntries(QTX_TYPE_SCOPE, persistStep, reinterpret_cast<void*>(fn));
  if (last < 0) return false;
  return fn(QTX_STORAGE_END, 0, nullptr, 0) >= 0;
}

int runCallback(const unsigned char** cur, int* remaining) {
  uint8_t tag = 0;  // callback errors carry tag 0: the tag stays in here
  uint32_t id = 0;
  int32_t arg1 = 0, arg2 = 0;
  int16_t n = 0;
  if (QTX_rcvCallbackCmd(cur, remaining, &tag, &id, &arg1, &arg2, &n) != 1) return QTX_EMSG;
  const tagQTX_ScopeEntry* entry = QTX_findEntry(id);
  if (!entry || entry->usType != QTX_TYPE_CALLBACK) return QTX_ENOENTRY;
  unsigned char* data = nullptr;
  if (n > 0) {
    data = static_cast<unsigned char*>(QTX_heapalloc(static_cast<unsigned>(n)));
    if (!data) return QTX_ENOMEM;
  }
  if (QTX_rcvCallbackCmdData(cur, remaining, data, n) != 1) {
    QTX_heapfree(data);  // a short or negative length must not leak the input block
    return QTX_EMSG;
  }
  int32_t result1 = 0, result2 = 0;
  unsigned char* out = nullptr;
  int16_t outLength = 0;
  entry->pfnCallback(arg1, arg2, &result1, &result2, data, n, &out, &outLength);
  const int rc = QTX_sendCallbackResp(tag, id, result1, result2, outLength, out);
  QTX_heapfree(data);
  QTX_heapfree(out);
  return rc;
}

}  // namespace

extern "C" {

int QTX_agentThreadInit(void) { return 1; }
int QTX_agentThreadExit(void) { return 1; }

int QTX_handleAgentRequest(int type, int kind, int payloadLength, uint8_t* tag,
                           QTX_StorageWriteFn writeFn) {
  *tag = 0;
  if (payloadLength < 0 || !qtx::stackRoomFor(static_cast<unsigned>(payloadLength)))
    return QTX_EMSG;
  unsigned char* payload =
      static_cast<unsigned char*>(alloca(static_cast<size_t>(payloadLength) + 1));
  if (payloadLength > 0) {
    const int rc = QTX_agentCommRead(payload, payloadLength);
    if (rc != 1) return rc;
  }
  const unsigned char* cur = payload;
  int remaining = payloadLength;
  if (kind != QTX_KIND_COMMAND) return QTX_EUNKNOWN;

  switch (type) {
    case QTX_MSG_SILENCE: {
      uint8_t silence = 0;
      if (QTX_rcvSilenceCmd(&cur, &remaining, &silence) != 1) return QTX_EMSG;
      qtx::storeByte(&g_bSilence, silence);
      return QTX_sendSilenceResp(silence);
    }
    case QTX_MSG_QUERY_SCOPES:
    case QTX_MSG_QUERY_CALLBACKS: {
      const bool scopes = type == QTX_MSG_QUERY_SCOPES;
      if ((scopes ? QTX_rcvQueryScopesCmd(&cur, &remaining, tag)
                  : QTX_rcvQueryCallbacksCmd(&cur, &remaining, tag)) != 1)
        return QTX_EMSG;
      return sendListing(scopes, *tag);
    }
    case QTX_MSG_NAME_FOR_ID: {
      uint32_t id = 0;
      if (QTX_rcvGetNameForIdCmd(&cur, &remaining, tag, &id) != 1) return QTX_EMSG;
      const tagQTX_ScopeEntry* entry = QTX_findEntry(id);
      if (!entry) return QTX_ENOENTRY;
      return QTX_sendGetNameForIdResp(*tag, id, entry->pszName);
    }
    case QTX_MSG_MAKE_PERSISTENT: {
      if (QTX_rcvMakePersistentCmd(&cur, &remaining, tag) != 1) return QTX_EMSG;
      return QTX_sendMakePersistentResp(*tag, persistLevels(writeFn) ? 1 : 0);
    }
    case QTX_MSG_SET_SCOPE: {
      uint32_t id = 0;
      uint8_t level = 0;
      if (QTX_rcvSetScopeCmd(&cur, &remaining, tag, &id, &level) != 1) return QTX_EMSG;
      tagQTX_ScopeEntry* entry = QTX_findEntry(id);
      if (!entry || entry->usType != QTX_TYPE_SCOPE) return QTX_ENOENTRY;
      qtx::storeByte(&entry->ucLevel, level);
      return QTX_sendQueryScopesResp(0, id, level);
    }
    case QTX_MSG_CALLBACK:
      return runCallback(&cur, &remaining);
    default:
      return QTX_EUNKNOWN;
  }
}

}  // extern "C"
