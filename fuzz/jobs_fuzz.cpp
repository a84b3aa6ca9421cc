// Event job strings: any bytes as a joblist must parse, rewrite and build
// without a fault, and whatever builds must read back as the same job.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/eventjobs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: language and event; the rest (up to a NUL) is the joblist.
  set_event_language(data[0] & 1 ? LANG_JAPANESE : LANG_ENGLISH);
  int event = (data[0] >> 1) % kEventCount;
  std::string joblist(reinterpret_cast<const char*>(data + 1), size - 1);
  joblist.resize(std::strlen(joblist.c_str()));

  ActionList list;
  int n = parse_joblist(joblist.c_str(), event, list);
  if (n < 0 || n > kMaxJobs) std::abort();
  for (int i = 0; i < n; ++i) {
    const ActionRec& rec = *list.rec[i];
    char line[256];
    format_job_line(rec, line, sizeof line);
    RepeatValue rv = get_repeat_value(rec.timing, event);
    char timing[kTimingSize];
    set_repeat_value(std::string(rv.label).c_str(), rv.time, event, timing);

    char job[kJobSize];
    if (!build_func_string(rec, job)) continue;
    // Built once, the text is stable: read back it is the same function and
    // builds to the same text.
    ActionList again;
    if (parse_joblist(job, event, again) != 1 || again.rec[0]->typ != rec.typ) std::abort();
    char job2[kJobSize];
    if (!build_func_string(*again.rec[0], job2) || std::strcmp(job, job2) != 0) std::abort();
  }

  std::string out;
  int jobs = tail_shutdown_function(joblist.c_str(), out);
  if (jobs < 0 || jobs > kMaxJobs || out.size() > kJobListMax) std::abort();
  if (rewrite_joblist(joblist.c_str(), 0, "LOGMSG(\"a\")O;", out) && out.size() > kJobListMax) std::abort();
  if (rewrite_joblist(joblist.c_str(), n ? list.rec[0]->job_no : 0, nullptr, out) && out.size() > kJobListMax) std::abort();
  if (append_joblist(joblist.c_str(), "LOGMSG(\"a\")O;", out) && out.size() > kJobListMax) std::abort();
  return 0;
}
