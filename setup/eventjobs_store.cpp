// The 25 joblists in memory (EventStrings) and their keys Event0 .. Event24
// in the untitled section of ups.cfg.
#include <string>

#include "setup/eventjobs.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"
#include "tovalu/xconfig.h"

CStrArr EventStrings = {0, 0, nullptr};

namespace {

constexpr const char* kSrc = "setup/eventjobs_store";
constexpr char kEventKey[] = "Event";
constexpr int kProfileRead = 1;
constexpr int kProfileWrite = 2;

char g_model[kModelNameSize] = "";

// "Event<n>"
std::string event_key(int n) { return kEventKey + std::to_string(n); }

}  // namespace

const char* event_strings_model() { return g_model; }

void set_event_strings_model(const char* model) { tovalu::copy_bounded(g_model, model ? model : ""); }

bool set_event_string(int event, const char* joblist) {
  XASSERT(event >= 0 && event < EventStrings.nCount && joblist, kSrc, "set_event_string");
  // Build the new text first, so a failed allocation leaves the old one.
  CStr fresh;
  CStr_Init(&fresh);
  if (!CStr_Add(&fresh, joblist)) {
    CStr_Empty(&fresh);
    return false;
  }
  CStr_Empty(&EventStrings.Arr[event]);
  EventStrings.Arr[event] = fresh;
  return true;
}

int init_event_strings(const char* path, const char* model) {
  XASSERT(path, kSrc, "init_event_strings");
  XProfile* prof = XOpenProfileEx(path, kProfileRead);
  if (!prof) return 0;
  CStrArr_Empty(&EventStrings);
  for (int n = 0; n < kEventCount; ++n) {
    std::string key = event_key(n);
    char buf[kJobListRead] = {};  // cleared: a missing key leaves it empty
    XGetPrivateProfileStringEx(prof, kXTmpTopic, key.c_str(), buf, static_cast<int>(sizeof buf));
    CStrArr_Add(&EventStrings, buf);
  }
  set_event_strings_model(model);
  XCloseProfileEx(&prof);
  return EventStrings.nCount == kEventCount ? kEventCount : 0;
}

int fill_event_strings() {
  CStrArr_Empty(&EventStrings);
  for (int n = 0; n < kEventCount; ++n) {
    std::string_view jobs = event_default_jobs(n);
    CStrArr_AddN(&EventStrings, jobs.data(), static_cast<int>(jobs.size()));
  }
  return EventStrings.nCount;
}

int save_new_event_cfg(const char* path) {
  XASSERT(path, kSrc, "save_new_event_cfg");
  XProfile* prof = XOpenProfileEx(path, kProfileWrite);
  if (!prof) return 0;
  bool ok = true;
  int written = 0;
  for (int n = 0; n < EventStrings.nCount; ++n) {
    std::string key = event_key(n);
    const char* jobs = CStrArr_GetStr(&EventStrings, n);
    // An empty joblist removes the key; when there is none to remove that
    // "fails", which means nothing. A joblist that cannot be set fails the
    // save, but the others are still written.
    if (XSetPrivateProfileStringEx(prof, kXTmpTopic, key.c_str(), jobs, 0)) ++written;
    else if (jobs[0] != '\0') ok = false;
    else ++written;
  }
  if (!XCloseProfileEx(&prof)) return 0;
  return ok ? written : 0;
}
