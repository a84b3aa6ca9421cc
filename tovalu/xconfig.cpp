/*
 * Reads a profile file of bracketed topic lines and key lines into a doubly linked list of line
 * records, answers lookups and makes edits in memory, and on close writes the list back atomically
 * when it changed. Each topic line is also entered in a hash under its upper-cased text without
 * brackets and white space; lookups try the hash first unless the mode asks for exact case. The
 * mode's bits from ModeMask select the coded line form, writing, merge style, and whether a
 * temporary topic and generated keys are added on reading and stripped again on writing. Callers
 * use the shared static handle, heap handles from the Ex calls, or one-shot calls that open, act
 * and close.
 */
#include "tovalu/xconfig.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"
#include "tovalu/xatomic.h"
#include "tovalu/xstring.h"

namespace {

// The file name that XASSERT reports show for checks in this file.
constexpr const char* kSrc = "xconfig";

// Written as the first line of a new, empty profile opened for writing.
constexpr char kBanner[] = "; Configuration file - lines beginning with ';' or '#' are comments";

// "[@$tmp_topic$@]": the start of the temporary topic's line.
const std::string& tmp_topic_line_start() {
  // Built on first use; it has no line feed, so write_lines can match it as a prefix, and the
  // reader appends "\n" when it inserts it as a line.
  static const std::string s = std::string("[") + kXTmpTopic + "]";
  return s;
}

// The one handle behind XOpenProfile, XCloseProfile and the non-Ex get and set calls; it is
// value-initialised, so is_open starts at 0, and only one file can be open through it at a time.
XProfile OpProfile{};

// ---- Characters -------------------------------------------------------------

bool is_ws(unsigned char c) { return is_white_space(c) != 0; }

// ASCII-only and locale-independent: bytes outside 'a' to 'z', including those of 0x80 and above,
// come back unchanged.
unsigned char upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Lengths are compared first, so "db" and "db " never match, while "Db" and "dB" do.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Compares exactly prefix.size() bytes without regard to case, so a longer txt still matches.
bool starts_with_nocase(const char* txt, std::string_view prefix) {
  return xstrnicmp(txt, prefix.data(), static_cast<int>(prefix.size())) == 0;
}

// First character that is not white space (the terminator when there is none).
const char* skip_ws(const char* t) {
  while (*t && is_ws(static_cast<unsigned char>(*t))) ++t;
  return t;
}

// ---- Line classes -------------------------------------------------------------

bool is_white_line(const char* t) { return *skip_ws(t) == '\0'; }

// Only the first non-white character counts: "  ; x" is a comment, "a ; x" is not.
bool is_comment_line(const char* t) {
  char c = *skip_ws(t);
  return c == ';' || c == '#';
}

// Topic lines count as entry lines too; only blank and comment lines are excluded.
bool is_entry_line(const char* t) {
  char c = *skip_ws(t);
  return c != '\0' && c != ';' && c != '#';
}

// A key line whose value holds brackets ("key=[x]") must not end its topic's
// block, and a comment that mentions "[x]" is no topic either: a line counts as
// an assignment when an '=' stands before its first '['.
bool is_assignment(const char* t) {
  // For example, "k=[x]" stops at '=' and is an assignment, while "[t] a=b" stops at '[' and is
  // not.
  for (; *t; ++t) {
    if (*t == '[') return false;
    if (*t == '=') return true;
  }
  return false;
}

// Trace of "[db]": '[' sets the counter to 1, 'd' raises it to 2, and ']' returns true; "[]"
// reaches ']' with the counter at 1 and is rejected.
bool is_topic_line(const char* t) {
  if (!std::strchr(t, '[') || is_comment_line(t) || is_assignment(t)) return false;
  int counter = 0;
  bool inside = false;
  for (const char* p = t; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // The lead byte and the byte after it are skipped together, so a second byte is never taken
    // for '[', ']' or ';'.
    if (c >= 0x80 && p[1] != '\0') {  // a double-byte character has no effect
      ++p;
      continue;
    }
    if (c == '[') {
      ++counter;
      inside = true;
    } else if (c == ']') {
      // The first ']' decides: the line is a topic only when the counter stands at 2.
      return counter == 2;
    } else if (c == ';') {
      // A ';' before any '[', as in "x ; [y]", marks the bracket as comment text.
      if (!inside) return false;
    } else if (counter == 1) {
      counter = 2;
    }
  }
  // A line without any ']' counts only when the counter ended at 3.
  return counter == 3;
}

// A line in which a '[' stands before any ';' (comments and assignments excluded).
bool is_bracket_line(const char* t) {
  // Looser than is_topic_line: "[x" qualifies. It is what ends a topic's block in key searches and
  // what selects candidates in the linear topic search.
  if (!std::strchr(t, '[') || is_comment_line(t) || is_assignment(t)) return false;
  for (; *t; ++t) {
    if (*t == ';') return false;
    if (*t == '[') return true;
  }
  return false;
}

// Text after the first '[' up to the next ']' or the end of the line.
std::string_view topic_name(const char* t) {
  // "[db] ; c" gives "db", and "[db\n" also gives "db", because the line feed ends the name.
  const char* open = std::strchr(t, '[');
  if (!open) return {};
  const char* p = open + 1;
  const char* e = p;
  while (*e && *e != ']' && *e != '\n') ++e;
  return {p, static_cast<std::size_t>(e - p)};
}

// A line that carries its own key: a key part before '=' with a letter, a word
// character before its first space and nothing but spaces after that space.
bool is_key_line(const char* t) {
  while (*t == ' ') ++t;
  // Only the part before the first '=' is checked, after leading spaces. "port = 80" passes; "my
  // port=80" fails, because 'p' follows the space; "42=x" fails for lack of a letter.
  const char* eq = std::strchr(t, '=');
  if (!eq) return false;
  bool letter = false, word = false, space = false;
  for (const char* p = t; p < eq; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (space) {
      if (c != ' ') return false;
      continue;
    }
    if (c == ' ') {
      space = true;
      continue;
    }
    if (is_letter(c)) letter = true;
    if (is_letter(c) || is_digit(c) || c == '.' || c == '-' || c == '_') word = true;
  }
  return letter && word;
}

// Key of a line as lookups see it; false when the line has none.
bool line_key(const char* t, bool keys_bit, std::string_view* key) {
  // Lines led by ';' have no key, but '#' lines are not excluded here. With keys_bit set, the key
  // runs to '=' or ';' and keeps inner blanks; without it, the key stops at the first white space.
  // For " a b = 1", that gives "a b" or "a".
  const char* p = skip_ws(t);
  if (*p == ';') return false;
  const char* e = p;
  while (*e && *e != '=' && *e != ';' && (keys_bit || !is_ws(static_cast<unsigned char>(*e)))) ++e;
  while (e > p && is_ws(static_cast<unsigned char>(e[-1]))) --e;
  *key = std::string_view(p, static_cast<std::size_t>(e - p));
  return true;
}

// Topic hash key: every character except '[', ']' and white space, upper-cased.
std::string topic_hash_key(std::string_view s) {
  // enter_topic hashes the whole line while find_topic hashes the bare name, and "[db]" and "db"
  // both give "DB". Text after the ']', as in "[db];x", changes the key, so such a topic is found
  // only by the linear scan.
  std::string key;
  key.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '[' || c == ']' || is_ws(c)) continue;
    key.push_back(static_cast<char>(upper(c)));
  }
  return key;
}

// Value of a key line: trimmed (tabs dropped, blanks cut at both ends) or as it stands.
std::string line_value(const char* t, bool merge, bool trim) {
  // The value starts after the first '='. With merge it ends at '#', so "a=1 # c" yields "1" once
  // trimmed. The line feed is never part of the value, even untrimmed.
  const char* eq = std::strchr(t, '=');
  if (!eq) return {};
  const char* p = eq + 1;
  const char* e = p;
  while (*e && *e != '\n' && !(merge && *e == '#')) ++e;
  std::string v;
  if (!trim) return std::string(p, e);
  v.reserve(static_cast<std::size_t>(e - p));
  for (const char* q = p; q < e; ++q) {
    if (*q != '\t') v.push_back(*q);
  }
  std::size_t b = v.find_first_not_of(' ');
  // A value of blanks and tabs only trims to the empty string.
  if (b == std::string::npos) return {};
  std::size_t l = v.find_last_not_of(' ');
  return v.substr(b, l - b + 1);
}

// ---- Handle state -------------------------------------------------------------

unsigned bits_of(const XProfile* p) { return ModeMask[p->mode]; }

// The copy comes from malloc and is released with free by free_line or replace_text.
char* dup_text(std::string_view s) {
  auto* t = static_cast<char*>(std::malloc(s.size() + 1));
  if (!t) return nullptr;
  if (!s.empty()) std::memcpy(t, s.data(), s.size());
  t[s.size()] = '\0';
  return t;
}

// The record comes back detached and unhashed; the caller either links it with link_after or frees
// it with free_line.
XProfileLine* new_line(std::string_view s) {
  auto* line = static_cast<XProfileLine*>(std::malloc(sizeof(XProfileLine)));
  if (!line) return nullptr;
  line->txt = dup_text(s);
  if (!line->txt) {
    std::free(line);
    return nullptr;
  }
  line->prev = line->next = nullptr;
  line->hash_flag = 0;
  return line;
}

// The line is neither unlinked nor removed from the hash here: remove_line does both first, and
// reset_handle drops the hash as a whole.
void free_line(XProfileLine* line) {
  std::free(line->txt);
  std::free(line);
}

// Enters a topic line in the topic hash unless its topic is there already (the
// first occurrence stays).
void enter_topic(XProfile* p, XProfileLine* line) {
  // The hash stores the line pointer itself (the hash block is sizeof(XProfileLine*) and &line is
  // passed); find_topic copies it back with memcpy.
  XASSERT(p->hash != nullptr, kSrc, "enter_topic");
  XASSERT(line->txt != nullptr, kSrc, "enter_topic");
  std::string key = topic_hash_key(line->txt);
  void* data = nullptr;
  // A later line with the same topic key stays out of the hash with hash_flag 0, so lookups reach
  // the first occurrence.
  if (HashGet(p->hash, key.c_str(), &data)) return;
  // hash_flag marks the one line whose pointer is stored, so only that line may later remove the
  // entry.
  if (HashInsert(p->hash, key.c_str(), &line)) line->hash_flag = 1;
}

void leave_topic(XProfile* p, XProfileLine* line) {
  XASSERT(p->hash != nullptr, kSrc, "leave_topic");
  XASSERT(line->txt != nullptr, kSrc, "leave_topic");
  // A duplicate or a non-topic line owns no entry; removing by key here would drop the entry of
  // the line that does.
  if (!line->hash_flag) return;
  HashRemove(p->hash, topic_hash_key(line->txt).c_str(), nullptr);
  line->hash_flag = 0;
}

// Links a detached line after `after` (null: at the end) and enters topic lines.
void link_after(XProfile* p, XProfileLine* after, XProfileLine* line) {
  // A null `after` means the end of the list; on an empty list the line becomes both first and
  // last.
  if (!after) after = p->last;
  line->prev = after;
  if (after) {
    line->next = after->next;
    if (after->next) after->next->prev = line; else p->last = line;
    after->next = line;
  } else {
    line->next = nullptr;
    p->first = p->last = line;
  }
  // Every linked topic line is offered to the hash, which keeps the hash in step with the list.
  if (is_topic_line(line->txt)) enter_topic(p, line);
}

void remove_line(XProfile* p, XProfileLine* line) {
  // The hash entry goes before the record is freed, so the hash never holds a freed pointer.
  leave_topic(p, line);
  if (line->prev) line->prev->next = line->next; else p->first = line->next;
  if (line->next) line->next->prev = line->prev; else p->last = line->prev;
  free_line(line);
}

// The new text is allocated first, so a failed allocation leaves the line as it was. The line is
// re-hashed because an edit can turn a topic line into another kind of line or back.
bool replace_text(XProfile* p, XProfileLine* line, std::string_view s) {
  char* txt = dup_text(s);
  if (!txt) return false;
  leave_topic(p, line);
  std::free(line->txt);
  line->txt = txt;
  if (is_topic_line(txt)) enter_topic(p, line);
  return true;
}

// The hash is left alone; reset_handle destroys it right after this call.
void free_all_lines(XProfile* p) {
  XProfileLine* line = p->first;
  while (line) {
    XProfileLine* next = line->next;
    free_line(line);
    line = next;
  }
  p->first = p->last = nullptr;
}

// Brings the handle back to its closed state after a failed open or a close; filename and mode are
// left as they were.
void reset_handle(XProfile* p) {
  free_all_lines(p);
  HashDestroy(p->hash);
  p->hash = nullptr;
  if (p->fp) std::fclose(p->fp);
  p->fp = nullptr;
  p->is_open = 0;
  p->changed = 0;
}

// ---- Reading ------------------------------------------------------------------

// Adds one line as read, applying the temporary topic and key rules.
struct LineReader {
  XProfile* p;
  unsigned bits;
  // Starts as true when XPM_TOPICS is set, so no temporary topic is inserted.
  bool tmp_topic_done;
  // Numbers the generated keys within one topic; append restarts it at each topic line.
  unsigned key_counter = 0;

  bool add(const char* raw) {
    // Blank and comment lines before the first entry line are kept as they stand. If that first
    // entry is not a topic, the temporary topic line goes in front of it, so the leading entries
    // can be found under kXTmpTopic.
    if (!tmp_topic_done && is_entry_line(raw)) {
      tmp_topic_done = true;
      if (!is_topic_line(raw) && !append(tmp_topic_line_start() + "\n")) return false;
    }
    const bool topic = is_topic_line(raw);
    // Without XPM_KEYS, a non-topic entry that is not a key line, or every such entry under
    // XPM_KEYLESS, gets a generated key. For example, the third one in a topic becomes kXTmpKey
    // followed by "00002=" and its raw text; past 99999 the counter simply takes more digits.
    if (!(bits & XPM_KEYS) && !topic && is_entry_line(raw) && ((bits & XPM_KEYLESS) || !is_key_line(raw))) {
      char prefix[40];
      std::snprintf(prefix, sizeof prefix, "%s%05u=", kXTmpKey, key_counter++);
      return append(std::string(prefix) + raw);
    }
    return append(raw);
  }

  bool append(std::string_view s) {
    XProfileLine* line = new_line(s);
    if (!line) return false;
    link_after(p, nullptr, line);
    // The counter also restarts at the inserted temporary topic line.
    if (is_topic_line(line->txt)) key_counter = 0;
    return true;
  }
};

// Coded files are read until XReadCodedLine returns -1. Plain files are read with fgets, which
// keeps each line feed and splits a line longer than kXMaxLineRead into several records.
bool read_lines(XProfile* p, std::FILE* fp) {
  const unsigned bits = bits_of(p);
  LineReader reader{p, bits, (bits & XPM_TOPICS) != 0};
  if (bits & XPM_CODED) {
    char buf[kXMaxCodedLine + 1];
    while (XReadCodedLine(fp, buf) >= 0) {
      if (!reader.add(buf)) return false;
    }
  } else {
    char buf[kXMaxLineRead + 1];
    while (std::fgets(buf, sizeof buf, fp)) {
      if (!reader.add(buf)) return false;
    }
  }
  // ferror tells a read error apart from the normal end of file that ends both loops.
  return std::ferror(fp) == 0;
}

// A write mode creates a missing file; an empty one gets the comment banner.
bool prepare_for_writing(const char* file, bool coded) {
  // Append mode creates a missing file without truncating an existing one; only a file of size 0
  // gets the banner.
  std::FILE* fp = std::fopen(file, coded ? "ab" : "a");
  if (!fp) return false;
  bool ok = true;
  struct stat st {};
  if (fstat(fileno(fp), &st) != 0) {
    ok = false;
  } else if (st.st_size == 0) {
    ok = coded ? XWriteCodedLine(fp, kBanner) == 1 : std::fputs(kBanner, fp) >= 0;
  }
  if (std::fclose(fp) != 0) ok = false;
  return ok;
}

// Returns 1 at once when the handle is already open, without reading `file`. The file is read
// whole and closed again, and only its name is kept for write_back. Any failure resets the handle
// and returns 0.
int open_profile(XProfile* p, const char* file, int mode) {
  XASSERT(p != nullptr, kSrc, "open_profile");
  if (p->is_open) return 1;
  if (!file || !XIsValidProfileMode(mode)) return 0;
  // A name too long is rejected rather than cut by copy_bounded into p->filename.
  if (std::strlen(file) > static_cast<std::size_t>(kXMaxFileName)) return 0;
  const unsigned bits = ModeMask[mode];
  const bool coded = (bits & XPM_CODED) != 0;
  if ((bits & XPM_WRITE) && !prepare_for_writing(file, coded)) return 0;
  p->fp = std::fopen(file, coded ? "rb" : "r");
  if (!p->fp) return 0;
  if (!HashCreate(glHashTableSize, &p->hash, HASH_MODE_BLOCK, sizeof(XProfileLine*))) {
    reset_handle(p);
    return 0;
  }
  p->mode = mode;
  p->first = p->last = nullptr;
  if (!read_lines(p, p->fp)) {
    reset_handle(p);
    return 0;
  }
  std::fclose(p->fp);
  p->fp = nullptr;
  tovalu::copy_bounded(p->filename, file);
  p->changed = 0;
  p->is_open = 1;
  return 1;
}

// ---- Searching ----------------------------------------------------------------

XProfileLine* find_topic(XProfile* p, const char* topic) {
  // Without XPM_CASE the hash is tried first, and a miss falls back to the scan. With XPM_CASE the
  // hash is skipped, since its keys are upper-cased.
  const bool exact = (bits_of(p) & XPM_CASE) != 0;
  if (!exact) {
    void* data = nullptr;
    if (HashGet(p->hash, topic_hash_key(topic).c_str(), &data)) {
      XProfileLine* line;
      std::memcpy(&line, data, sizeof line);
      return line;
    }
  }
  const std::string_view want(topic);
  for (XProfileLine* line = p->first; line; line = line->next) {
    if (!is_bracket_line(line->txt)) continue;
    std::string_view name = topic_name(line->txt);
    // The scan returns the first match, the same line the hash keeps under the first-occurrence
    // rule.
    if (exact ? name == want : equal_nocase(name, want)) return line;
  }
  return nullptr;
}

// The key's line within the topic's block (up to the next bracket line).
XProfileLine* find_key(XProfile* p, XProfileLine* topic, const char* key) {
  const unsigned bits = bits_of(p);
  const bool exact = (bits & XPM_CASE) != 0;
  const std::string_view want(key);
  if (want.empty()) return nullptr;  // the empty key names no line (it addresses the topic)
  // The block ends at the next bracket line, so a key in a later topic is never found.
  for (XProfileLine* line = topic->next; line && !is_bracket_line(line->txt); line = line->next) {
    std::string_view k;
    if (!line_key(line->txt, (bits & XPM_KEYS) != 0, &k)) continue;
    if (exact ? k == want : equal_nocase(k, want)) return line;
  }
  return nullptr;
}

// Returns 0 when the handle is closed or the topic or key is missing, and then leaves buffer
// untouched. A size of 0 or less means a capacity of kXMaxCfgBuf.
int get_value(XProfile* p, const char* topic, const char* key, char* buffer, int size, bool trim) {
  if (!p || !p->is_open || !topic || !key || !buffer) return 0;
  XASSERT(p->hash != nullptr, kSrc, "get_value");
  XProfileLine* t = find_topic(p, topic);
  if (!t) return 0;
  XProfileLine* k = find_key(p, t, key);
  if (!k) return 0;
  std::string v = line_value(k->txt, (bits_of(p) & XPM_MERGE) != 0, trim);
  // A value longer than the capacity is cut and still returns 1: with size 8, "localhost" becomes
  // "localho".
  tovalu::copy_bounded(buffer, size > 0 ? static_cast<std::size_t>(size) : kXMaxCfgBuf, v);
  return 1;
}

// ---- Setting ------------------------------------------------------------------

std::string key_line(const char* key, const char* value, bool merge, std::string_view comment) {
  // Merge style writes "key = value" and other modes write "key=value"; a kept comment follows
  // after ten spaces.
  std::string s(key);
  s += merge ? " = " : "=";
  s += value;
  if (!comment.empty()) {
    s += "          ";
    s += comment;
  }
  s += '\n';
  return s;
}

// Text from the first '#' of a line up to its line feed.
std::string_view line_comment(const char* t) {
  // The first '#' anywhere on the line counts, including one inside the value.
  const char* hash = std::strchr(t, '#');
  if (!hash) return {};
  const char* e = hash;
  while (*e && *e != '\n') ++e;
  return {hash, static_cast<std::size_t>(e - hash)};
}

// Returns 1 only after a change is made; p->changed is set on that path only. A key with an empty
// value, or an empty key with a value, returns 0 when nothing matches.
int set_value(XProfile* p, const char* topic, const char* key, const char* value) {
  if (!p || !p->is_open || !topic) return 0;
  const unsigned bits = bits_of(p);
  if (!(bits & XPM_WRITE)) return 0;
  XASSERT(p->hash != nullptr, kSrc, "set_value");
  if (!key) key = "";
  if (!value) value = "";
  // The limit applies to key and value together, not to each of them.
  if (std::strlen(key) + std::strlen(value) > static_cast<std::size_t>(kXMaxKeyValue)) return 0;
  // A line feed would split the line in the file but not in memory.
  if (std::strchr(topic, '\n') || std::strchr(key, '\n') || std::strchr(value, '\n')) return 0;
  const bool merge = (bits & XPM_MERGE) != 0;

  XProfileLine* t = find_topic(p, topic);
  if (t) {
    XProfileLine* k = find_key(p, t, key);
    if (k) {
      if (*value) {
        if (!replace_text(p, k, key_line(key, value, merge, merge ? line_comment(k->txt) : ""))) return 0;
      } else {
        remove_line(p, k);
      }
    } else if (*key && *value) {
      XProfileLine* after = t;
      // The new key goes after the last line of the topic's first run of non-blank lines. In
      // "[db]", "a=1", "", "b=2", it lands after "a=1".
      for (XProfileLine* l = t->next; l && !is_white_line(l->txt) && !is_bracket_line(l->txt); l = l->next) after = l;
      XProfileLine* line = new_line(key_line(key, value, merge, ""));
      if (!line) return 0;
      link_after(p, after, line);
    } else if (!*key && !*value) {
      // The next line is taken before remove_line frees t.
      XProfileLine* l = t->next;
      remove_line(p, t);
      // Everything up to the next bracket line goes, including comments and blank lines.
      while (l && !is_bracket_line(l->txt)) {
        XProfileLine* next = l->next;
        remove_line(p, l);
        l = next;
      }
    } else {
      return 0;
    }
  } else {
    if (!*key || !*value) return 0;
    XProfileLine* blank = new_line("\n");
    XProfileLine* head = new_line(std::string("[") + topic + "]\n");
    XProfileLine* line = new_line(key_line(key, value, merge, ""));
    // All three records are made before any is linked, so a failure leaves the list unchanged.
    if (!blank || !head || !line) {
      for (XProfileLine* l : {blank, head, line}) {
        if (l) free_line(l);
      }
      return 0;
    }
    link_after(p, nullptr, blank);
    link_after(p, nullptr, head);
    link_after(p, nullptr, line);
  }
  p->changed = 1;
  return 1;
}

// ---- Writing back ---------------------------------------------------------------

bool write_lines(const XProfile* p, std::FILE* fp) {
  // The temporary topic line and generated key prefixes are dropped, so the file gets back the
  // text that was read. The prefix tests ignore case.
  const unsigned bits = bits_of(p);
  const bool coded = (bits & XPM_CODED) != 0;
  for (const XProfileLine* line = p->first; line; line = line->next) {
    const char* txt = line->txt;
    if (!(bits & XPM_TOPICS) && starts_with_nocase(txt, tmp_topic_line_start())) continue;
    if (!(bits & XPM_KEYS) && starts_with_nocase(txt, kXTmpKey)) {
      // Everything up to the first '=' goes: the generated key and its '='.
      if (const char* eq = std::strchr(txt, '=')) txt = eq + 1;
    }
    if (coded ? XWriteCodedLine(fp, txt) != 1 : std::fputs(txt, fp) < 0) return false;
  }
  return true;
}

// Writes the lines into a temporary file beside the target and renames it over
// the target; the target is untouched on any failure. A symbolic link's target
// is what is replaced, so the link stays.
int write_back(const XProfile* p) {
  // The destructor discards the temporary on each early return, leaving the target as it was.
  tovalu::AtomicFile out;
  if (!out.create_beside(p->filename, nullptr, 0, tovalu::AtomicFile::kFollowLink)) return 0;
  std::FILE* fp = out.stream((bits_of(p) & XPM_CODED) ? "wb" : "w");
  if (!fp || !write_lines(p, fp)) return 0;
  return out.commit() ? 1 : 0;
}

int close_profile(XProfile* p) {
  XASSERT(p != nullptr, kSrc, "close_profile");
  if (!p->is_open) return 0;
  int result = 1;
  // Only write modes with a change write back. reset_handle runs even when write_back fails, so
  // the edits are lost and 0 is returned.
  if ((bits_of(p) & XPM_WRITE) && p->changed) result = write_back(p);
  reset_handle(p);
  return result;
}

// The capacity is fixed at kXMaxCfgBuf. The close result is ignored here, while one_shot_set turns
// a failed write-back into 0.
int one_shot_get(const char* topic, const char* key, char* buffer, const char* file, int mode) {
  XProfile p{};
  if (!open_profile(&p, file, mode)) return 0;
  int r = get_value(&p, topic, key, buffer, kXMaxCfgBuf, true);
  close_profile(&p);
  return r;
}

int one_shot_set(const char* topic, const char* key, const char* value, const char* file, int mode) {
  XProfile p{};
  if (!open_profile(&p, file, mode)) return 0;
  int r = set_value(&p, topic, key, value);
  if (!close_profile(&p)) r = 0;
  return r;
}

}  // namespace

// ---- Coded line form -------------------------------------------------------------

int XWriteCodedLine(std::FILE* fp, const char* txt) {
  // Byte i of the line is XORed with codeKey[i & 7], so the key repeats every 8 bytes from the
  // start of each line. The closing "\r\n" continues the same sequence.
  XASSERT(fp != nullptr, kSrc, "XWriteCodedLine");
  XASSERT(txt != nullptr, kSrc, "XWriteCodedLine");
  std::size_t n = std::strlen(txt);
  std::string out(n + 2, '\0');
  std::size_t pos = 0;
  for (; pos < n; ++pos) out[pos] = static_cast<char>(static_cast<unsigned char>(txt[pos]) ^ codeKey[pos & 7]);
  out[pos] = static_cast<char>('\r' ^ codeKey[pos & 7]);
  out[pos + 1] = static_cast<char>('\n' ^ codeKey[(pos + 1) & 7]);
  return std::fwrite(out.data(), 1, out.size(), fp) == out.size() ? 1 : 0;
}

// Stops at an encoded "\r\n" pair, at end of file, or after kXMaxCodedLine bytes, so buf needs
// kXMaxCodedLine + 1 bytes. It returns -1 only at end of file with nothing read.
int XReadCodedLine(std::FILE* fp, char* buf) {
  XASSERT(fp != nullptr, kSrc, "XReadCodedLine");
  XASSERT(buf != nullptr, kSrc, "XReadCodedLine");
  int n = 0;
  int c = EOF;
  while (n < kXMaxCodedLine) {
    c = getc_unlocked(fp);
    if (c == EOF) break;
    auto d = static_cast<unsigned char>(c ^ codeKey[n & 7]);
    if (d == '\r') {
      int c2 = getc_unlocked(fp);
      if (c2 != EOF) {
        if (static_cast<unsigned char>(c2 ^ codeKey[(n + 1) & 7]) == '\n') {
          buf[n] = '\0';
          return n;
        }
        // The pushed-back byte is decoded again in the next pass with key index n & 7. After n++,
        // that equals the (n + 1) & 7 used here, so the decoding is unchanged.
        ungetc(c2, fp);
      }
    }
    buf[n++] = static_cast<char>(d);
  }
  buf[n] = '\0';
  if (n == 0 && c == EOF) return -1;
  return n;
}

// ---- Modes --------------------------------------------------------------------------

int XIsValidProfileMode(int mode) { return mode >= 1 && mode <= kXModeCount ? 1 : 0; }

// An invalid mode yields 0, no bits set.
unsigned XProfileModeBits(int mode) { return XIsValidProfileMode(mode) ? ModeMask[mode] : 0; }

// Only the odd valid modes are read modes.
int XIsReadProfileMode(int mode) { return XIsValidProfileMode(mode) && (mode & 1) ? 1 : 0; }

int GetMaxCfgBuf() { return kXMaxCfgBuf; }

// ---- Static handle --------------------------------------------------------------------

int XOpenProfile(const char* file, int mode) { return open_profile(&OpProfile, file, mode); }

int XCloseProfile() { return close_profile(&OpProfile); }

int XGetPrivateProfileString(const char* topic, const char* key, char* buffer, int size) {
  return get_value(&OpProfile, topic, key, buffer, size, true);
}

int XGetPrivateProfileStringNoTrim(const char* topic, const char* key, char* buffer, int size) {
  return get_value(&OpProfile, topic, key, buffer, size, false);
}

// size is ignored, and the NoTrim variant behaves the same as this one.
int XSetPrivateProfileString(const char* topic, const char* key, const char* value, int /*size*/) {
  return set_value(&OpProfile, topic, key, value);
}

int XSetPrivateProfileStringNoTrim(const char* topic, const char* key, const char* value, int /*size*/) {
  return set_value(&OpProfile, topic, key, value);
}

// ---- Own handles ------------------------------------------------------------------------

XProfile* XOpenProfileEx(const char* file, int mode) {
  // nothrow new turns a failed allocation into nullptr instead of an exception.
  auto* p = new (std::nothrow) XProfile{};
  if (!p) return nullptr;
  if (!open_profile(p, file, mode)) {
    delete p;
    return nullptr;
  }
  return p;
}

// The handle is freed and the caller's pointer nulled even when the write-back in close_profile
// fails; its result is returned.
int XCloseProfileEx(XProfile** handle) {
  if (!handle || !*handle) return 0;
  int r = close_profile(*handle);
  delete *handle;
  *handle = nullptr;
  return r;
}

int XGetPrivateProfileStringEx(XProfile* handle, const char* topic, const char* key, char* buffer, int size) {
  return get_value(handle, topic, key, buffer, size, true);
}

int XGetPrivateProfileStringNoTrimEx(XProfile* handle, const char* topic, const char* key, char* buffer,
                                     int size) {
  return get_value(handle, topic, key, buffer, size, false);
}

int XSetPrivateProfileStringNoTrimEx(XProfile* handle, const char* topic, const char* key, const char* value,
                                     int /*size*/) {
  return set_value(handle, topic, key, value);
}

int XSetPrivateProfileStringEx(XProfile* handle, const char* topic, const char* key, const char* value,
                               int /*size*/) {
  return set_value(handle, topic, key, value);
}

// ---- One-shot calls ------------------------------------------------------------------------

int XReadPrivateProfileString(const char* topic, const char* key, char* buffer, const char* file) {
  // The one-shot reads pass odd modes and the one-shot writes pass even ones.
  return one_shot_get(topic, key, buffer, file, 1);
}

int XReadMergePrivateProfileString(const char* topic, const char* key, char* buffer, const char* file) {
  return one_shot_get(topic, key, buffer, file, 5);
}

int XReadInCodedPrivateProfileString(const char* topic, const char* key, char* buffer, const char* file) {
  return one_shot_get(topic, key, buffer, file, 3);
}

int XWritePrivateProfileString(const char* topic, const char* key, const char* value, const char* file) {
  return one_shot_set(topic, key, value, file, 2);
}

int XWriteMergePrivateProfileString(const char* topic, const char* key, const char* value, const char* file) {
  return one_shot_set(topic, key, value, file, 6);
}

int XWriteInCodedPrivateProfileString(const char* topic, const char* key, const char* value,
                                      const char* file) {
  return one_shot_set(topic, key, value, file, 4);
}
