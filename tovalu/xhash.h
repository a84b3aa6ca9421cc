// xhash: hash table of text keys, buckets held in memory lists (xmemlist).
//
// A table holds TblSize buckets; each bucket is an XMEMLIST of HASHENTRY_t
// entries (the key, a copy owned by the entry, and the data), set up on first
// use. HashMode says what the data is:
//   HASH_MODE_POINTER (1): a pointer kept as given and not owned;
//   HASH_MODE_STRING  (2): a zero-terminated text, copied;
//   HASH_MODE_BLOCK   (3): a block of BlockSize bytes, copied.
// Keys are compared exactly (byte for byte).
//
// Results: 1 for success, 0 for failure; nothing is printed. Missing
// arguments (no table, no key, no data), an invalid HashMode, a BlockSize of 0
// in block mode and a bucket of the wrong element size are programming errors
// stopped by assertions naming "xhash".
#pragma once

#include <cstdint>

#include "tovalu/xmemlist.h"

inline constexpr int HASH_MODE_POINTER = 1;
inline constexpr int HASH_MODE_STRING = 2;
inline constexpr int HASH_MODE_BLOCK = 3;

struct HASHENTRY_t {
  char* key;   // own copy of the key
  void* data;  // mode 1: the caller's pointer; modes 2 and 3: own copy
};

struct HASHTABLE {
  std::uint32_t TblSize;
  int HashMode;
  std::uint32_t BlockSize;
  XMEMLIST* buckets;  // TblSize headers; cbData 0 until first use
};

using HHASH = HASHTABLE*;

// Bucket index of `key`: n = 0; for each byte c (signed char) at position i:
// s = (i + c) & 3; n = (n + ((c * (i + 1)) << s) + TblSize / (s + 1)) % TblSize,
// in unsigned 32-bit arithmetic. The empty key gives 0. TblSize must be > 0.
std::uint32_t calcHashIndex(const char* key, std::uint32_t TblSize);

// Creates a table in *phHash: 1, or 0 (and *phHash null) for TblSize 0 or no
// memory.
int HashCreate(std::uint32_t TblSize, HHASH* phHash, int HashMode, std::uint32_t BlockSize);
// Enters data under key, replacing an entry with the same key. Key and data
// must not be the same object. 0 when out of memory or the bucket is full.
int HashInsert(HHASH h, const char* key, const void* data);
// 1 and *data = the stored data (modes 2 and 3: the table's own copy, valid
// until the entry is removed or replaced); 0 and *data untouched when absent.
int HashGet(HHASH h, const char* key, void** data);
// Removes the entry: 1 when one was removed. In mode 1 the data pointer is
// handed back in *data (when data is given); in modes 2 and 3 the copy is freed.
int HashRemove(HHASH h, const char* key, void** data);
// Frees every entry, every bucket and the table. A null table is ignored.
void HashDestroy(HHASH h);
