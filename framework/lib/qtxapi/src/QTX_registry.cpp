// The process-wide registry of trace entries: an AVL tree keyed by id.
//
// Entries are linked in place and never removed. Registration runs in the
// static initialisers of each library, possibly while the agent thread
// looks entries up or walks the tree, so one mutex serialises all of them.
#include "QTX_internal.h"

#include <mutex>

namespace {

tagQTX_ScopeEntry* g_pRoot = nullptr;
std::recursive_mutex& registryMutex() {
  static std::recursive_mutex m;  // constructed on first use, even during static init
  return m;
}

int height(const tagQTX_ScopeEntry* e) { return e ? e->usHeight : -1; }
void updateHeight(tagQTX_ScopeEntry* e) {
  const int l = height(e->pLeft);
  const int r = height(e->pRight);
  e->usHeight = static_cast<uint16_t>((l > r ? l : r) + 1);
}

tagQTX_ScopeEntry* rotateWithLeft(tagQTX_ScopeEntry* k2) {
  tagQTX_ScopeEntry* k1 = k2->pLeft;
  k2->pLeft = k1->pRight;
  k1->pRight = k2;
  updateHeight(k2);
  updateHeight(k1);
  return k1;
}
tagQTX_ScopeEntry* rotateWithRight(tagQTX_ScopeEntry* k1) {
  tagQTX_ScopeEntry* k2 = k1->pRight;
  k1->pRight = k2->pLeft;
  k2->pLeft = k1;
  updateHeight(k1);
  updateHeight(k2);
  return k2;
}

tagQTX_ScopeEntry* insert(tagQTX_ScopeEntry* node, tagQTX_ScopeEntry* entry) {
  if (!node) return entry;
  const uint32_t id = entry->uiId;
  if (id < node->uiId) {
    node->pLeft = insert(node->pLeft, entry);
    if (height(node->pLeft) - height(node->pRight) == 2) {
      if (id < node->pLeft->uiId) {
        node = rotateWithLeft(node);
      } else {
        node->pLeft = rotateWithRight(node->pLeft);
        node = rotateWithLeft(node);
      }
    }
  } else {
    node->pRight = insert(node->pRight, entry);
    if (height(node->pRight) - height(node->pLeft) == 2) {
      if (id > node->pRight->uiId) {
        node = rotateWithRight(node);
      } else {
        node->pRight = rotateWithLeft(node->pRight);
        node = rotateWithRight(node);
      }
    }
  }
  updateHeight(node);
  return node;
}

tagQTX_ScopeEntry* find(uint32_t id) {
  tagQTX_ScopeEntry* n = g_pRoot;
  while (n && n->uiId != id) n = id < n->uiId ? n->pLeft : n->pRight;
  return n;
}

int walk(tagQTX_ScopeEntry* n, uint16_t type, qtx::WalkStep step, void* ctx) {
  if (!n) return 1;
  int rc = walk(n->pLeft, type, step, ctx);
  if (rc < 0) return rc;
  if (n->usType == type) {
    rc = step(n, ctx);
    if (rc < 0) return rc;
  }
  return walk(n->pRight, type, step, ctx);
}

int countEntries(const tagQTX_ScopeEntry* n, uint16_t type) {
  if (!n) return 0;
  return countEntries(n->pLeft, type) + (n->usType == type ? 1 : 0) + countEntries(n->pRight, type);
}

void copyEntries(const tagQTX_ScopeEntry* n, uint16_t type, qtx::EntryView*& out) {
  if (!n) return;
  copyEntries(n->pLeft, type, out);
  if (n->usType == type) {
    out->id = n->uiId;
    out->level = qtx::loadByte(&n->ucLevel);
    out->description = n->pszDescription;
    ++out;
  }
  copyEntries(n->pRight, type, out);
}

int readStep(tagQTX_ScopeEntry* e, void* ctx) {
  QTX_StorageReadFn fn = reinterpret_cast<QTX_StorageReadFn>(ctx);
  unsigned char level = qtx::loadByte(&e->ucLevel);
  const int rc = fn(QTX_STORAGE_SCOPE, static_cast<int>(e->uiId), e->pszName, &level);
  qtx::storeByte(&e->ucLevel, level);
  return rc;
}

}  // namespace

namespace qtx {

int walkEntries(uint16_t type, WalkStep step, void* ctx) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  return walk(g_pRoot, type, step, ctx);
}

int snapshotEntries(uint16_t type, EntryView** views) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  *views = nullptr;
  const int count = countEntries(g_pRoot, type);
  if (count == 0) return 0;
  EntryView* all =
      static_cast<EntryView*>(QTX_heapalloc(static_cast<unsigned>(count) * sizeof(EntryView)));
  if (!all) return QTX_ENOMEM;
  EntryView* out = all;
  copyEntries(g_pRoot, type, out);
  *views = all;
  return count;
}

}  // namespace qtx

extern "C" {

uint32_t QTX_hash(const char* name) {
  uint32_t h = 0;
  for (const signed char* p = reinterpret_cast<const signed char*>(name); *p; ++p)
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(*p));
  return h;
}

int QTX_registerEntry(tagQTX_ScopeEntry* entry, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  // The search runs on a candidate id: while the entry may still be linked
  // into the tree under its id, that id is its key and must not change.
  uint32_t id = QTX_hash(name);
  tagQTX_ScopeEntry* found = find(id);
  while (found) {
    // Already registered, under its hash or under a raised id.
    if (found == entry) return 2;
    ++id;
    found = find(id);
  }
  // A free id, yet the entry is linked (registered before under another
  // name): linking it a second time would corrupt the tree.
  if (find(entry->uiId) == entry) return 2;
  entry->uiId = id;
  entry->pLeft = nullptr;
  entry->pRight = nullptr;
  entry->usHeight = 0;
  g_pRoot = insert(g_pRoot, entry);
  return 1;
}

tagQTX_ScopeEntry* QTX_findEntry(uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  return find(id);
}

tagQTX_ScopeEntry* QTX_getRoot(void) {
  std::lock_guard<std::recursive_mutex> lock(registryMutex());
  return g_pRoot;
}

int QTX_initScopesFromStorage(QTX_StorageReadFn fn) {
  if (!fn) return 1;
  if (fn(QTX_STORAGE_BEGIN, 0, nullptr, nullptr) >= 0)
    qtx::walkEntries(QTX_TYPE_SCOPE, readStep, reinterpret_cast<void*>(fn));
  fn(QTX_STORAGE_END, 0, nullptr, nullptr);
  return 1;
}

}  // extern "C"
