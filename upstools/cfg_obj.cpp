/*
 * Implements the growable text CStr and the array CStrArr. Every append, whether to a standalone
 * text or to a fresh array element, goes through append_text, which grows the buffer with spare
 * room and then copies the bytes. Array slots grow in batches and each new slot is initialized, so
 * slots past nCount hold a null text. Deletion frees the removed texts, shifts the rest down and
 * re-initializes the vacated slots. Argument checks are CFG_ASSERT calls that stop the program,
 * while a size above the int32 maximum or a failed realloc yields 0.
 */
#include "upstools/cfg_obj.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "tovalu/xassert.h"

#define CFG_ASSERT(cond, op) XASSERT(cond, "upstools/cfg_obj", op)

namespace {

// A text is reallocated when it would leave fewer than kTextSlack bytes free,
// and then gets kTextGrow bytes beyond what it needs.
constexpr std::int64_t kTextSlack = 11;
constexpr std::int64_t kTextGrow = 139;
// An array is reallocated when fewer than kArrSlack slots would stay free,
// and then gets kArrGrow slots beyond its count.
constexpr std::int64_t kArrSlack = 3;
constexpr std::int64_t kArrGrow = 13;

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Appends n bytes of s; allocates even for n == 0, so the text is never null
// afterwards. The caller has checked the arguments.
bool append_text(CStr* Obj, const char* s, std::size_t n) {
  std::size_t old = Obj->Str ? std::strlen(Obj->Str) : 0;
  auto need = static_cast<std::int64_t>(old) + static_cast<std::int64_t>(n);
  // Example: with old 5 and n 10, need is 15; a capacity of 20 is too small because 15 + 11 > 20,
  // so the buffer becomes 15 + 139 = 154 bytes. Since the slack exceeds 1, the terminating NUL
  // always fits.
  if (!Obj->Str || need + kTextSlack > Obj->nCapacity) {
    std::int64_t cap = need + kTextGrow;
    // The capacity must fit the int32 nCapacity field; a larger request returns false before the
    // text is touched.
    if (cap > kInt32Max) return false;
    // S may lie in our own text, which realloc can move.
    bool inside = Obj->Str && s >= Obj->Str && s < Obj->Str + Obj->nCapacity;
    std::ptrdiff_t offset = inside ? s - Obj->Str : 0;
    auto* grown = static_cast<char*>(std::realloc(Obj->Str, static_cast<std::size_t>(cap)));
    if (!grown) return false;
    if (!Obj->Str) grown[0] = '\0';
    Obj->Str = grown;
    Obj->nCapacity = static_cast<std::int32_t>(cap);
    // Rebase s onto the moved buffer so the copy below reads the bytes that were meant.
    if (inside) s = grown + offset;
  }
  // memmove tolerates s pointing into this same buffer.
  std::memmove(Obj->Str + old, s, n);
  Obj->Str[old + n] = '\0';
  return true;
}

}  // namespace

void CStr_Init(CStr* Obj) {
  CFG_ASSERT(Obj, "CStr_Init");
  Obj->nCapacity = 0;
  Obj->Str = nullptr;
}

int CStr_AddN(CStr* Obj, const char* S, int nMax) {
  CFG_ASSERT(S, "CStr_AddN");
  CFG_ASSERT(Obj, "CStr_AddN");
  CFG_ASSERT(nMax>=0 || nMax==-1, "CStr_AddN");
  auto slen = static_cast<long long>(std::strlen(S));
  if (nMax != -1) CFG_ASSERT(nMax<=slen, "CStr_AddN");
  // nMax 0 returns 1 without allocating, so an empty CStr can stay null, unlike an array element.
  if (nMax == 0) return 1;
  auto n = static_cast<std::size_t>(nMax == -1 ? slen : nMax);
  return append_text(Obj, S, n) ? 1 : 0;
}

int CStr_Add(CStr* Obj, const char* S) { return CStr_AddN(Obj, S, -1); }

void CStr_Empty(CStr* Obj) {
  CFG_ASSERT(Obj, "CStr_Empty");
  std::free(Obj->Str);
  Obj->Str = nullptr;
  Obj->nCapacity = 0;
}

void CStrArr_Init(CStrArr* Obj) {
  CFG_ASSERT(Obj, "CStrArr_Init");
  Obj->nCount = 0;
  Obj->nMaxCount = 0;
  Obj->Arr = nullptr;
}

int CStrArr_AddN(CStrArr* Obj, const char* S, int nMax) {
  CFG_ASSERT(Obj, "CStrArr_AddN");
  CFG_ASSERT(S, "CStrArr_AddN");
  CFG_ASSERT(Obj->nCount>=0, "CStrArr_AddN");
  CFG_ASSERT(nMax>=0 || nMax==-1, "CStrArr_AddN");
  auto slen = static_cast<long long>(std::strlen(S));
  if (nMax != -1) CFG_ASSERT(nMax<=slen, "CStrArr_AddN");
  // Example: with nCount 0 and nMaxCount 0, 0 + 3 > 0, so 13 slots are allocated; the next growth
  // comes when nCount reaches 11 (14 > 13), giving 24 slots.
  if (static_cast<std::int64_t>(Obj->nCount) + kArrSlack > Obj->nMaxCount) {
    std::int64_t slots = Obj->nCount + kArrGrow;
    if (slots > kInt32Max) return 0;
    auto* grown = static_cast<CStr*>(
        std::realloc(static_cast<void*>(Obj->Arr), static_cast<std::size_t>(slots) * sizeof(CStr)));
    if (!grown) return 0;
    // Only slots beyond the old maximum are initialized; slots in use keep their text pointers,
    // which realloc carries along with the array.
    for (std::int64_t i = Obj->nMaxCount; i < slots; ++i) CStr_Init(&grown[i]);
    Obj->Arr = grown;
    Obj->nMaxCount = static_cast<std::int32_t>(slots);
  }
  CFG_ASSERT(Obj->nCount+1<=Obj->nMaxCount, "CStrArr_AddN");
  CStr* item = &Obj->Arr[Obj->nCount];
  // The slot is re-initialized without freeing, since slots past nCount hold no text.
  CStr_Init(item);
  if (!append_text(item, S, static_cast<std::size_t>(nMax == -1 ? slen : nMax))) return 0;
  // The count rises only after the text is stored, so a failed append leaves nCount as it was.
  ++Obj->nCount;
  return 1;
}

int CStrArr_Add(CStrArr* Obj, const char* S) { return CStrArr_AddN(Obj, S, -1); }

const char* CStrArr_GetStr(const CStrArr* Obj, int nIndex) {
  CFG_ASSERT(Obj, "CStrArr_GetStr");
  CFG_ASSERT(nIndex>=0, "CStrArr_GetStr");
  CFG_ASSERT(nIndex<Obj->nCount, "CStrArr_GetStr");
  CFG_ASSERT(Obj->Arr[nIndex].Str, "CStrArr_GetStr");
  return Obj->Arr[nIndex].Str;
}

void CStrArr_Del(CStrArr* Obj, int nIndex, int nDelCount) {
  CFG_ASSERT(Obj, "CStrArr_Del");
  CFG_ASSERT(Obj->nCount>=0 && Obj->nCount<=Obj->nMaxCount, "CStrArr_Del");
  if (Obj->nCount == 0) return;
  CFG_ASSERT(nIndex>=0, "CStrArr_Del");
  CFG_ASSERT(nIndex<Obj->nCount, "CStrArr_Del");
  CFG_ASSERT(nDelCount>0 || nDelCount==-1, "CStrArr_Del");
  CFG_ASSERT(nDelCount==-1 || Obj->nCount-nDelCount-nIndex>=0, "CStrArr_Del");
  // Example: with nCount 5 and nIndex 1, nDelCount -1 gives count 4 and rest 0; nDelCount 2 gives
  // count 2 and rest 2, so elements 3 and 4 move to positions 1 and 2.
  int count = nDelCount == -1 ? Obj->nCount - nIndex : nDelCount;
  int rest = Obj->nCount - nIndex - count;
  CFG_ASSERT(rest>=0, "CStrArr_Del");
  for (int i = nIndex; i < nIndex + count; ++i) CStr_Empty(&Obj->Arr[i]);
  std::memmove(static_cast<void*>(&Obj->Arr[nIndex]), &Obj->Arr[nIndex + count],
               static_cast<std::size_t>(rest) * sizeof(CStr));
  Obj->nCount -= count;
  // The vacated slots at the end hold stale copies of moved elements.
  for (int i = Obj->nCount; i < Obj->nCount + count; ++i) CStr_Init(&Obj->Arr[i]);
  CFG_ASSERT(Obj->nCount>=0, "CStrArr_Del");
}

void CStrArr_Empty(CStrArr* Obj) {
  CFG_ASSERT(Obj, "CStrArr_Empty");
  for (int i = 0; i < Obj->nCount; ++i) CStr_Empty(&Obj->Arr[i]);
  std::free(Obj->Arr);
  CStrArr_Init(Obj);
}

int CStrArr_Copy(CStrArr* Dest, const CStrArr* Src) {
  CFG_ASSERT(Dest, "CStrArr_Copy");
  CFG_ASSERT(Src, "CStrArr_Copy");
  CFG_ASSERT(Dest!=Src, "CStrArr_Copy");
  // Dest is emptied first, so its earlier texts are freed even when a later addition fails.
  CStrArr_Empty(Dest);
  for (int i = 0; i < Src->nCount; ++i) {
    const char* S = Src->Arr[i].Str;
    CFG_ASSERT(S, "CStrArr_Copy");
    if (!CStrArr_Add(Dest, S)) return 0;
  }
  CFG_ASSERT(Src->nCount==Dest->nCount, "CStrArr_Copy");
  return 1;
}
