/*
 * Builds each node as one malloc block: the XMLNODE links followed directly by cbData bytes of
 * element data, reached through node_data. Inserts make a detached copy with new_node and splice
 * it in. Removals unlink it with unlink_node and free the block, and these two helpers alone keep
 * head, tail and count in step. Every copy in or out moves exactly cbData bytes. XMLSave and
 * XMLLoad map a list to a 6-byte little-endian header plus the raw element blocks.
 */
#include "tovalu/xmemlist.h"

#include <cstdlib>
#include <cstring>

#include "tovalu/xassert.h"

namespace {

constexpr const char* kSrc = "xmemlist";

unsigned char* node_data(XMLNODE* node) {
  return reinterpret_cast<unsigned char*>(node) + sizeof(XMLNODE);
}

const unsigned char* node_data(const XMLNODE* node) {
  return reinterpret_cast<const unsigned char*>(node) + sizeof(XMLNODE);
}

void check_list(const XMEMLIST* list, const char* op) {
  XASSERT(list != nullptr, kSrc, op);
  XASSERT(list->cbData != 0, kSrc, op);
}

// A detached node holding a copy of data; null when the list is full or memory is short.
XMLNODE* new_node(const XMEMLIST* list, const void* data) {
  // Refusing the 65536th element keeps the 16-bit count from wrapping; no memory is taken in that
  // case.
  if (list->count >= kXMLMaxCount) return nullptr;
  auto* node = static_cast<XMLNODE*>(std::malloc(sizeof(XMLNODE) + list->cbData));
  if (!node) return nullptr;
  node->next = nullptr;
  node->prev = nullptr;
  std::memcpy(node_data(node), data, list->cbData);
  return node;
}

void unlink_node(XMEMLIST* list, XMLNODE* node) {
  // A node with no predecessor is the head and one with no successor is the tail, so the header's
  // ends follow it. The node is not freed here.
  if (node->prev) node->prev->next = node->next; else list->head = node->next;
  if (node->next) node->next->prev = node->prev; else list->tail = node->prev;
  --list->count;
}

void put_le(unsigned char* p, std::uint32_t v, int n) {
  // Least significant byte first: 16 with n = 4 gives 0x10 0x00 0x00 0x00, and get_le rebuilds it
  // from the highest byte down.
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_le(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

int XMLInit(XMEMLIST* list, std::uint32_t cbData) {
  XASSERT(list != nullptr, kSrc, "XMLInit");
  XASSERT(cbData != 0, kSrc, "XMLInit");
  list->count = 0;
  list->head = nullptr;
  list->tail = nullptr;
  list->cbData = cbData;
  return 1;
}

void XMLRemoveAll(XMEMLIST* list) {
  // Frees nodes as raw bytes, so memory an element points to, such as an xhash entry's key, must
  // be freed by the caller first. A zeroed header works too (head is null), which XMLLoad relies
  // on.
  XASSERT(list != nullptr, kSrc, "XMLRemoveAll");
  XMLNODE* node = list->head;
  while (node) {
    XMLNODE* next = node->next;
    std::free(node);
    node = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void XMLExit(XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLExit");
  XMLRemoveAll(list);
  // cbData 0 marks the header uninitialised again, which xhash takes as an unused bucket.
  list->cbData = 0;
}

XMLPOS XMLAddTail(XMEMLIST* list, const void* data) {
  return XMLInsertAfter(list, nullptr, data);
}

XMLPOS XMLInsertBefore(XMEMLIST* list, XMLPOS pos, const void* data) {
  check_list(list, "XMLInsertBefore");
  XASSERT(data != nullptr, kSrc, "XMLInsertBefore");
  XMLNODE* node = new_node(list, data);
  if (!node) return nullptr;
  // A null pos means the head; when the list is also empty, the node becomes both head and tail.
  XMLNODE* before = pos ? pos : list->head;
  if (!before) {  // empty list
    list->head = list->tail = node;
  } else {
    node->next = before;
    node->prev = before->prev;
    if (before->prev) before->prev->next = node; else list->head = node;
    before->prev = node;
  }
  ++list->count;
  return node;
}

XMLPOS XMLInsertAfter(XMEMLIST* list, XMLPOS pos, const void* data) {
  check_list(list, "XMLInsertAfter");
  XASSERT(data != nullptr, kSrc, "XMLInsertAfter");
  XMLNODE* node = new_node(list, data);
  if (!node) return nullptr;
  XMLNODE* after = pos ? pos : list->tail;
  if (!after) {
    list->head = list->tail = node;
  } else {
    node->prev = after;
    node->next = after->next;
    if (after->next) after->next->prev = node; else list->tail = node;
    after->next = node;
  }
  ++list->count;
  return node;
}

int XMLRemoveAt(XMEMLIST* list, XMLPOS pos) {
  check_list(list, "XMLRemoveAt");
  // pos must belong to this list, since unlink_node moves this header's ends and count.
  if (!pos) return 0;
  unlink_node(list, pos);
  std::free(pos);
  return 1;
}

int XMLRemoveHead(XMEMLIST* list, void* out) {
  check_list(list, "XMLRemoveHead");
  if (!list->head) return 0;
  // The element is copied out before its node is freed.
  if (out) std::memcpy(out, node_data(list->head), list->cbData);
  return XMLRemoveAt(list, list->head);
}

int XMLRemoveTail(XMEMLIST* list, void* out) {
  check_list(list, "XMLRemoveTail");
  if (!list->tail) return 0;
  if (out) std::memcpy(out, node_data(list->tail), list->cbData);
  return XMLRemoveAt(list, list->tail);
}

XMLPOS XMLFindIndex(const XMEMLIST* list, unsigned index) {
  check_list(list, "XMLFindIndex");
  // With count 3, index 2 walks to head->next->next, and index 3 returns null without walking.
  if (index >= list->count) return nullptr;
  XMLNODE* node = list->head;
  while (index-- > 0 && node) node = node->next;
  return node;
}

XMLPOS XMLFind(const XMEMLIST* list, const void* data, std::size_t length, XMLPOS start) {
  check_list(list, "XMLFind");
  XASSERT(data != nullptr, kSrc, "XMLFind");
  // A length of 0 compares nothing, so the first node from start matches. start itself is tested:
  // to go on after a hit, pass hit->next. A null start, as after the tail, restarts at the head.
  if (length > list->cbData) length = list->cbData;
  for (XMLNODE* node = start ? start : list->head; node; node = node->next) {
    if (std::memcmp(node_data(node), data, length) == 0) return node;
  }
  return nullptr;
}

XMLPOS XMLExtFind(const XMEMLIST* list, const void* value,
                  int (*compare)(const void* value, const void* element), XMLPOS start) {
  check_list(list, "XMLExtFind");
  XASSERT(compare != nullptr, kSrc, "XMLExtFind");
  for (XMLNODE* node = start ? start : list->head; node; node = node->next) {
    if (compare(value, node_data(node)) == 0) return node;
  }
  return nullptr;
}

std::uint32_t XMLGetDataSize(const XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLGetDataSize");
  return list->cbData;
}

unsigned XMLGetCount(const XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLGetCount");
  return list->count;
}

int XMLIsEmpty(const XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLIsEmpty");
  return list->head == nullptr ? 1 : 0;
}

int XMLGetHead(const XMEMLIST* list, void* out) {
  check_list(list, "XMLGetHead");
  return XMLGetAt(list, list->head, out);
}

int XMLGetTail(const XMEMLIST* list, void* out) {
  check_list(list, "XMLGetTail");
  return XMLGetAt(list, list->tail, out);
}

XMLPOS XMLGetHeadPosition(const XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLGetHeadPosition");
  return list->head;
}

XMLPOS XMLGetTailPosition(const XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLGetTailPosition");
  return list->tail;
}

XMLPOS XMLGetNext(const XMEMLIST* list, XMLPOS pos, void* out) {
  check_list(list, "XMLGetNext");
  if (!pos) return nullptr;
  // Returning the successor after copying the current element lets the loop pos = head; while
  // (pos) pos = XMLGetNext(list, pos, &elem); visit every element once.
  if (out) std::memcpy(out, node_data(pos), list->cbData);
  return pos->next;
}

XMLPOS XMLGetPrev(const XMEMLIST* list, XMLPOS pos, void* out) {
  check_list(list, "XMLGetPrev");
  if (!pos) return nullptr;
  if (out) std::memcpy(out, node_data(pos), list->cbData);
  return pos->prev;
}

int XMLGetAt(const XMEMLIST* list, XMLPOS pos, void* out) {
  check_list(list, "XMLGetAt");
  if (!pos) return 0;
  if (out) std::memcpy(out, node_data(pos), list->cbData);
  return 1;
}

int XMLSetAt(XMEMLIST* list, XMLPOS pos, const void* data) {
  check_list(list, "XMLSetAt");
  XASSERT(data != nullptr, kSrc, "XMLSetAt");
  if (!pos) return 0;
  std::memcpy(node_data(pos), data, list->cbData);
  return 1;
}

// No list is needed, and the bytes stay valid until this element is removed.
void* XMLGetDataPtr(XMLPOS pos) {
  XASSERT(pos != nullptr, kSrc, "XMLGetDataPtr");
  return node_data(pos);
}

int XMLSave(std::FILE* stream, const XMEMLIST* list) {
  check_list(list, "XMLSave");
  XASSERT(stream != nullptr, kSrc, "XMLSave");
  unsigned char header[6];
  put_le(header, list->cbData, 4);
  // Two bytes hold every count a list can reach, since a list refuses more than 65535 elements.
  put_le(header + 4, list->count, 2);
  // Writing goes on after a failure, but any failed write makes the result 0.
  int ok = std::fwrite(header, 1, sizeof header, stream) == sizeof header;
  for (const XMLNODE* node = list->head; node; node = node->next) {
    if (std::fwrite(node_data(node), 1, list->cbData, stream) != list->cbData) ok = 0;
  }
  return ok ? 1 : 0;
}

int XMLLoad(std::FILE* stream, XMEMLIST* list) {
  XASSERT(list != nullptr, kSrc, "XMLLoad");
  XASSERT(stream != nullptr, kSrc, "XMLLoad");
  // Old elements are freed before anything is read, so a failed load leaves the list empty rather
  // than as it was.
  XMLRemoveAll(list);
  unsigned char header[6];
  if (std::fread(header, 1, sizeof header, stream) != sizeof header) return 0;
  std::uint32_t cb = get_le(header, 4);
  unsigned count = get_le(header + 4, 2);
  if (cb == 0 || cb > kXMLLoadMaxData) return 0;
  // The stored cbData replaces whatever element size the list had.
  XMLInit(list, cb);
  auto* block = static_cast<unsigned char*>(std::malloc(cb));
  if (!block) return 0;
  int ok = 1;
  for (unsigned i = 0; i < count; ++i) {
    // One buffer serves every element because XMLAddTail copies the cbData bytes into its own
    // node.
    if (std::fread(block, 1, cb, stream) != cb || !XMLAddTail(list, block)) {
      ok = 0;
      break;
    }
  }
  std::free(block);
  if (!ok) XMLRemoveAll(list);
  return ok;
}
