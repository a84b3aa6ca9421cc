// cfg_obj: CStr, a growable text, and CStrArr, a growable array of CStr.
//
// Both are plain records owned by the caller (often static); the calls manage
// only the heap memory they point to. Start with CStr_Init / CStrArr_Init and
// give the memory back with CStr_Empty / CStrArr_Empty. Misuse (a null object
// or text, an index or count out of range, a broken invariant) is a programming
// error: an assertion names the condition, "upstools/cfg_obj" with the line,
// and the operation, then stops the program. A failed allocation leaves the
// object as it was and gives 0; success gives 1.
//
// To replace the text of one element: CStr_Empty, CStr_Init, then CStr_Add on
// that element.
#pragma once

#include <cstdint>

struct CStr {
  std::int32_t nCapacity;  // bytes allocated for Str, 0 when none
  char* Str;               // NUL-terminated text, null until something is added
};

struct CStrArr {
  std::int32_t nCount;     // elements in use; each has a non-null Str
  std::int32_t nMaxCount;  // element slots allocated (0 <= nCount <= nMaxCount)
  CStr* Arr;               // the slots
};

// Capacity 0, no text (does not free an earlier text).
void CStr_Init(CStr* Obj);
// Appends the first nMax characters of S (all of it for -1, nothing for 0).
// Requires 0 <= nMax <= strlen(S) or nMax == -1. S may point into Obj's own text.
int CStr_AddN(CStr* Obj, const char* S, int nMax);
int CStr_Add(CStr* Obj, const char* S);
// Frees the text; back to the initial state.
void CStr_Empty(CStr* Obj);

// All fields 0 (does not free earlier slots).
void CStrArr_Init(CStrArr* Obj);
// Appends an element holding the first nMax characters of S (-1: all). The
// element always gets a text, "" included.
int CStrArr_AddN(CStrArr* Obj, const char* S, int nMax);
int CStrArr_Add(CStrArr* Obj, const char* S);
// Text of element nIndex (0 <= nIndex < nCount); stays valid until that
// element is changed or removed.
const char* CStrArr_GetStr(const CStrArr* Obj, int nIndex);
// Frees and removes nDelCount elements from nIndex on (-1: to the end) and
// closes the gap. Nothing when the array is empty.
void CStrArr_Del(CStrArr* Obj, int nIndex, int nDelCount);
// Removes all elements and frees the slots; all fields 0.
void CStrArr_Empty(CStrArr* Obj);
// Empties Dest, then adds a copy of every text of Src in order. 0 when an
// addition fails (Dest then holds the texts copied so far). Dest != Src.
int CStrArr_Copy(CStrArr* Dest, const CStrArr* Src);
