// xmemlist: a doubly linked list of fixed-size elements copied by value.
//
// A list header holds the element count, the first and last node and cbData,
// the size in bytes of every element. A header whose cbData is 0 is not yet
// initialised; a zeroed header (XMEMLIST list{}) is the usual start. Elements
// are copied in (from `data`, cbData bytes) and out (into `out`, cbData bytes;
// `out` may be null where a call only moves or removes). A position is a node
// reference, valid until that element is removed.
//
// The count is 16-bit: a list holds at most kXMLMaxCount elements; adding
// beyond that fails (null position) instead of wrapping the count.
//
// Saved byte form (XMLSave/XMLLoad): cbData as 4 bytes little-endian, the count
// as 2 bytes little-endian, then every element's block in list order.
//
// Misuse (no list, an uninitialised list, a position of another list's kind,
// a null data pointer) is a programming error stopped by an assertion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct XMLNODE {
  XMLNODE* next;
  XMLNODE* prev;
  // cbData bytes of element data follow the node header.
};

using XMLPOS = XMLNODE*;

struct XMEMLIST {
  std::uint16_t count;  // number of elements
  XMLNODE* head;
  XMLNODE* tail;
  std::uint32_t cbData;  // element size in bytes; 0 = not initialised
};

inline constexpr std::uint16_t kXMLMaxCount = 0xFFFF;
// Largest element XMLLoad accepts from a stream (guards against absurd headers).
inline constexpr std::uint32_t kXMLLoadMaxData = 1u << 24;

// Sets up an empty list of cbData-byte elements (cbData > 0). The header must
// be zeroed or emptied: elements it still holds are not freed. Returns 1.
int XMLInit(XMEMLIST* list, std::uint32_t cbData);
// Frees every element and marks the header uninitialised (cbData 0).
void XMLExit(XMEMLIST* list);
// Frees every element; the list stays initialised.
void XMLRemoveAll(XMEMLIST* list);

// Adding: each returns the new element's position, or null when out of memory
// or the list is full. With a null pos, InsertBefore adds at the head and
// InsertAfter at the tail.
XMLPOS XMLAddTail(XMEMLIST* list, const void* data);
XMLPOS XMLInsertBefore(XMEMLIST* list, XMLPOS pos, const void* data);
XMLPOS XMLInsertAfter(XMEMLIST* list, XMLPOS pos, const void* data);

// Removing: 1 when an element was removed (its copy in `out` when given),
// 0 for an empty list or a null pos.
int XMLRemoveHead(XMEMLIST* list, void* out);
int XMLRemoveTail(XMEMLIST* list, void* out);
int XMLRemoveAt(XMEMLIST* list, XMLPOS pos);

// Position of the element at a 0-based index; null when index >= count.
XMLPOS XMLFindIndex(const XMEMLIST* list, unsigned index);
// First element from `start` (or the head when start is null) whose first
// `length` bytes equal `data` (length is capped at cbData); null when none.
XMLPOS XMLFind(const XMEMLIST* list, const void* data, std::size_t length, XMLPOS start);
// First element from `start` (or the head) for which compare(value, element)
// gives 0; null when none.
XMLPOS XMLExtFind(const XMEMLIST* list, const void* value,
                  int (*compare)(const void* value, const void* element), XMLPOS start);

std::uint32_t XMLGetDataSize(const XMEMLIST* list);
unsigned XMLGetCount(const XMEMLIST* list);
int XMLIsEmpty(const XMEMLIST* list);

// Copy of the head/tail element into `out`: 1, or 0 for an empty list.
int XMLGetHead(const XMEMLIST* list, void* out);
int XMLGetTail(const XMEMLIST* list, void* out);
XMLPOS XMLGetHeadPosition(const XMEMLIST* list);
XMLPOS XMLGetTailPosition(const XMEMLIST* list);
// Copy the element at pos into `out` (when given) and return the following
// (GetNext) or preceding (GetPrev) position; null at the end or for a null pos.
XMLPOS XMLGetNext(const XMEMLIST* list, XMLPOS pos, void* out);
XMLPOS XMLGetPrev(const XMEMLIST* list, XMLPOS pos, void* out);
// Copy out / overwrite the element at pos: 1, or 0 for a null pos.
int XMLGetAt(const XMEMLIST* list, XMLPOS pos, void* out);
int XMLSetAt(XMEMLIST* list, XMLPOS pos, const void* data);
// The element's own bytes at pos (cbData of them), for in-place reads.
void* XMLGetDataPtr(XMLPOS pos);

// Writes the saved form; 1 when every write succeeded.
int XMLSave(std::FILE* stream, const XMEMLIST* list);
// Reads the saved form into `list` (zeroed or initialised; its old elements
// are freed): initialises it with the stored cbData and appends the stored
// number of elements. A short read, a cbData of 0 or above kXMLLoadMaxData,
// or no memory empties the list and returns 0.
int XMLLoad(std::FILE* stream, XMEMLIST* list);
