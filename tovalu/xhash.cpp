/*
 * Stores text keys in TblSize buckets, each an xmemlist of HASHENTRY_t records that is set up on
 * the first insert into it. calcHashIndex picks the bucket and find_entry scans it with an exact
 * strcmp. copy_data and free_entry decide by HashMode whether the data is copied and owned or only
 * referenced. Entries sit by value inside list nodes, so the key and data they point to are freed
 * here before any node is dropped.
 */
#include "tovalu/xhash.h"

#include <cstdlib>
#include <cstring>

#include "tovalu/xassert.h"

namespace {

constexpr const char* kSrc = "xhash";

void check_table(const HASHTABLE* h, const char* op) {
  XASSERT(h != nullptr, kSrc, op);
  XASSERT(h->HashMode == HASH_MODE_POINTER || h->HashMode == HASH_MODE_STRING ||
              h->HashMode == HASH_MODE_BLOCK,
          kSrc, op);
}

// The bucket of key; null when it was never used.
XMEMLIST* bucket_of(HHASH h, const char* key, const char* op) {
  // cbData 0 means nothing was ever inserted into this bucket (HashCreate zeroes every header with
  // calloc), so there is nothing to scan.
  XMEMLIST* bucket = &h->buckets[calcHashIndex(key, h->TblSize)];
  if (bucket->cbData == 0) return nullptr;
  XASSERT(bucket->cbData == sizeof(HASHENTRY_t), kSrc, op);
  return bucket;
}

HASHENTRY_t* entry_at(XMLPOS pos) {
  return static_cast<HASHENTRY_t*>(XMLGetDataPtr(pos));
}

XMLPOS find_entry(const XMEMLIST* bucket, const char* key) {
  for (XMLPOS pos = XMLGetHeadPosition(bucket); pos; pos = pos->next) {
    if (std::strcmp(entry_at(pos)->key, key) == 0) return pos;
  }
  return nullptr;
}

// Releases only what the entry owns: the key always, and the data unless it is a caller's pointer.
// The node itself is left to XMLRemoveAt or XMLExit.
void free_entry(const HHASH h, HASHENTRY_t* entry) {
  std::free(entry->key);
  if (h->HashMode != HASH_MODE_POINTER) std::free(entry->data);
}

// The table's own copy of the data of one entry; null when memory is short.
void* copy_data(const HHASH h, const void* data) {
  if (h->HashMode == HASH_MODE_POINTER) return const_cast<void*>(data);
  // Strings are copied with their NUL (strlen + 1), blocks as exactly BlockSize bytes.
  std::size_t n = h->HashMode == HASH_MODE_STRING ? std::strlen(static_cast<const char*>(data)) + 1
                                                  : h->BlockSize;
  void* copy = std::malloc(n);
  if (copy) std::memcpy(copy, data, n);
  return copy;
}

}  // namespace

std::uint32_t calcHashIndex(const char* key, std::uint32_t TblSize) {
  XASSERT(key != nullptr, kSrc, "calcHashIndex");
  XASSERT(TblSize != 0, kSrc, "calcHashIndex");
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; key[i] != '\0'; ++i) {
    // Each byte as a signed character, widened with its sign, then unsigned wrap-around.
    auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(key[i])));
    // Example for key "A" with TblSize 1000: c = 65, i = 0, s = 65 & 3 = 1, n = (0 + (65 << 1) +
    // 1000 / 2) % 1000 = 630. Shift and sum wrap modulo 2^32 before the % TblSize, so the result
    // is always below TblSize.
    std::uint32_t s = (i + c) & 3u;
    n = (n + ((c * (i + 1)) << s) + TblSize / (s + 1)) % TblSize;
  }
  return n;
}

int HashCreate(std::uint32_t TblSize, HHASH* phHash, int HashMode, std::uint32_t BlockSize) {
  XASSERT(phHash != nullptr, kSrc, "HashCreate");
  XASSERT(HashMode == HASH_MODE_POINTER || HashMode == HASH_MODE_STRING || HashMode == HASH_MODE_BLOCK,
          kSrc, "HashCreate");
  XASSERT(HashMode != HASH_MODE_BLOCK || BlockSize != 0, kSrc, "HashCreate");
  *phHash = nullptr;
  if (TblSize == 0) return 0;
  auto* h = static_cast<HASHTABLE*>(std::malloc(sizeof(HASHTABLE)));
  if (!h) return 0;
  h->buckets = static_cast<XMEMLIST*>(std::calloc(TblSize, sizeof(XMEMLIST)));
  if (!h->buckets) {
    std::free(h);
    return 0;
  }
  h->TblSize = TblSize;
  h->HashMode = HashMode;
  h->BlockSize = BlockSize;
  *phHash = h;
  return 1;
}

int HashInsert(HHASH h, const char* key, const void* data) {
  check_table(h, "HashInsert");
  XASSERT(key != nullptr, kSrc, "HashInsert");
  XASSERT(data != nullptr, kSrc, "HashInsert");
  XASSERT(static_cast<const void*>(key) != data, kSrc, "HashInsert");
  XMEMLIST* bucket = &h->buckets[calcHashIndex(key, h->TblSize)];
  if (bucket->cbData == 0) XMLInit(bucket, sizeof(HASHENTRY_t));
  XASSERT(bucket->cbData == sizeof(HASHENTRY_t), kSrc, "HashInsert");
  // The old entry is freed before the new copies are made, so when an allocation below fails the
  // key is left absent rather than keeping its old data.
  if (XMLPOS old = find_entry(bucket, key)) {
    free_entry(h, entry_at(old));
    XMLRemoveAt(bucket, old);
  }
  HASHENTRY_t entry{};
  std::size_t klen = std::strlen(key) + 1;
  entry.key = static_cast<char*>(std::malloc(klen));
  if (!entry.key) return 0;
  std::memcpy(entry.key, key, klen);
  entry.data = copy_data(h, data);
  // XMLAddTail copies the entry struct into its node. On failure the local copies are freed here,
  // and freeing a null data pointer does nothing.
  if (!entry.data || !XMLAddTail(bucket, &entry)) {
    free_entry(h, &entry);
    return 0;
  }
  return 1;
}

int HashGet(HHASH h, const char* key, void** data) {
  check_table(h, "HashGet");
  XASSERT(key != nullptr, kSrc, "HashGet");
  XASSERT(data != nullptr, kSrc, "HashGet");
  XMEMLIST* bucket = bucket_of(h, key, "HashGet");
  if (!bucket) return 0;
  XMLPOS pos = find_entry(bucket, key);
  if (!pos) return 0;
  *data = entry_at(pos)->data;
  return 1;
}

int HashRemove(HHASH h, const char* key, void** data) {
  check_table(h, "HashRemove");
  XASSERT(key != nullptr, kSrc, "HashRemove");
  XMEMLIST* bucket = bucket_of(h, key, "HashRemove");
  if (!bucket) return 0;
  XMLPOS pos = find_entry(bucket, key);
  if (!pos) return 0;
  HASHENTRY_t* entry = entry_at(pos);
  // Outside pointer mode *data is left untouched, since the copy it would name is freed next.
  if (h->HashMode == HASH_MODE_POINTER && data) *data = entry->data;
  free_entry(h, entry);
  XMLRemoveAt(bucket, pos);
  return 1;
}

void HashDestroy(HHASH h) {
  if (!h) return;
  for (std::uint32_t i = 0; i < h->TblSize; ++i) {
    XMEMLIST* bucket = &h->buckets[i];
    if (bucket->cbData == 0) continue;
    // pos->next stays readable after free_entry, which frees only key and data; XMLExit then frees
    // the nodes.
    for (XMLPOS pos = XMLGetHeadPosition(bucket); pos; pos = pos->next) free_entry(h, entry_at(pos));
    XMLExit(bucket);
  }
  std::free(h->buckets);
  std::free(h);
}
