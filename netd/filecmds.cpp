#include "netd/filecmds.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netd/cfgtrans.h"
#include "netd/fileconv.h"
#include "netd/handshake.h"
#include "netd/netlog.h"
#include "netd/networds.h"
#include "netd/shmlink.h"
#include "netd/umlpack.h"
#include "tovalu/xassert.h"
#include "tovalu/xatomic.h"
#include "tovalu/xbounded.h"

namespace netd {

namespace {

constexpr const char* kSource = "netd/filecmds.cpp";
constexpr const char* kScheduleBaseName = "upstrm.dat";
constexpr const char* kEmptyTemplate = ".pelnet_emptyXXXXXX";  // beside the file emptied

// Holds SIGQUIT, SIGTERM and SIGINT while a step has a named temporary file
// or rewrites a target, so an ending connection never leaves one behind: the
// handlers of a connection child end the process at once.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// A named temporary file from mkstemp, removed when the owner goes unless
// released.
class TempName {
 public:
  TempName() = default;
  ~TempName() { remove(); }
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;

  // Creates the file; false (errno set) when mkstemp fails.
  bool create() {
    remove();
    tovalu::copy_bounded(name_, kTempTemplate);
    int fd = ::mkstemp(name_);
    if (fd < 0) {
      name_[0] = '\0';
      return false;
    }
    ::close(fd);
    return true;
  }
  const char* c_str() const { return name_; }
  void remove() {
    if (name_[0]) ::unlink(name_);
    name_[0] = '\0';
  }
  void swap(TempName& other) noexcept {
    char t[sizeof name_];
    std::memcpy(t, name_, sizeof t);
    std::memcpy(name_, other.name_, sizeof t);
    std::memcpy(other.name_, t, sizeof t);
  }

 private:
  char name_[sizeof(ClientSession{}.temp_name)] = {};
};

long file_size(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

// Texts with regard to case only in the letters; texts of different length differ.
bool same_name_nocase(std::string_view a, const char* b) {
  std::size_t n = std::strlen(b);
  return n == a.size() && n > 0 && ::strncasecmp(a.data(), b, n) == 0;
}

// A field of the segment as text, never beyond its capacity.
template <std::size_t N>
std::string_view shm_text(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

std::string header_reply(std::string_view name, long remaining) {
  UmlPackage6 pkg;
  tovalu::copy_bounded(pkg.file_name, header_file_name(name));
  pkg.remaining = static_cast<std::uint32_t>(remaining);
  pkg.chunk_size = kChunkAnnounced;
  return UMLFormatPackage(&pkg, UML_KIND_FILEHEADER).value_or(error_reply(COMMAND_FAILED_ERR));
}

// A failed file step: COMMAND_FAILED_ERR without the dispatcher's trace line
// (the steps that have one write their own line to the log stream).
int file_step_failed() { return COMMAND_FAILED_ERR; }

// Debug line of the read conversion to standard error, only while a log
// stream is set.
__attribute__((format(printf, 1, 2))) void debugline(const char* fmt, ...) {
  if (!g_logfp) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void trace_item(const char* word) {
  trace("[%d]process_client_command: %s\n", static_cast<int>(g_ownpid), word);
}

// Empties a file by replacing it with an empty one made beside it (its
// permissions kept). 1 on success.
int replace_with_empty(const std::string& path) {
  tovalu::AtomicFile empty;
  return empty.create_beside(path.c_str(), kEmptyTemplate) && empty.commit() ? 1 : 0;
}

// ---- Reads ---------------------------------------------------------------------

// The file a read item names into pInfo.file_name; 0 or an error code.
int read_file_name(CommandContext& ctx, int item, std::string_view param2, long tail) {
  ClientSession& s = ctx.pInfo;
  const ups::UpsShm* shm = ctx.shm;
  std::string_view name;
  switch (item) {
    case COPY_DATALOG: {
      trace_item("COPY_DATALOG");
      if (!shm) return command_error(COMMAND_FAILED_ERR);
      long index = tail > 0 ? 0 : get_param_number(ctx.request, 2);
      if (index <= 0) {
        name = shm_text(shm->datalog_name);
      } else if (index > ups::kEarlierDataLogs ||
                 shm_text(shm->old_datalogs[index - 1]).empty()) {
        return command_error(INVALID_PARAM_ERR);
      } else {
        name = shm_text(shm->old_datalogs[index - 1]);
      }
      break;
    }
    case COPY_TEXTLOG:
      trace_item("COPY_TEXTLOG");
      if (!shm) return command_error(COMMAND_FAILED_ERR);
      name = shm_text(shm->textlog_name);
      break;
    case COPY_TERMINS:
      trace_item("COPY_TERMINS");
      if (!shm) return command_error(COMMAND_FAILED_ERR);
      name = shm_text(shm->schedule_name);
      break;
    case COPY_CUSTOMFILE:
      trace_item("COPY_CUSTOMFILE");
      // Only the one custom file pelmak names may be read.
      if (!shm || !same_name_nocase(param2, shm->custom_name)) {
        trace("[%d] COPY_CUSTOMFILE: Access denied for specified file\n", static_cast<int>(g_ownpid));
        return command_error(INVALID_PARAM_ERR);
      }
      name = shm_text(shm->custom_name);
      break;
    case COPY_UPSTYPFILE:
      trace_item("COPY_UPSTYPFILE");
      name = kUpsTypName;
      break;
    case COPY_UPSCFGFILE:
    case COPY_UPSTOOLCFGFILE: {
      bool net = item == COPY_UPSCFGFILE;
      trace_item(net ? "COPY_UPSCFGFILE" : "COPY_UPSTOOLCFGFILE");
      if (file_size(kUpsCfgName) <= 0) {
        trace("[%d]process_client_command: NO_FILE_AVAIL_ERR %s\n", static_cast<int>(g_ownpid),
              kUpsCfgName);
        return NO_FILE_AVAIL_ERR;
      }
      // A failed translation must not hand out an older Windows form.
      int ok = net ? transUpsCfg(true, kUpsCfgName, kNetCfgName, cfg_log_paths(shm))
                   : transExtCfg(true, kUpsCfgName, kExtCfgName);
      if (!ok) return command_error(COMMAND_FAILED_ERR);
      name = net ? kNetCfgName : kExtCfgName;
      break;
    }
    default:
      return command_error(INVALID_PARAM_ERR);
  }
  tovalu::copy_bounded(s.file_name, name);
  return 0;
}

// Converts the named file into a fresh temporary file and opens it as the
// transfer file (already unlinked). Sets remaining; 0 or an error code.
int prepare_read(ClientSession& s, int item, int mode, long tail, std::string_view& shown) {
  EndingSignalsHeld held;
  TempName temp;
  if (!temp.create()) {
    trace_syserror("mkstemp");
    return command_error(COMMAND_FAILED_ERR);
  }
  long remaining = convertFileEx(true, mode, s.file_name, temp.c_str(), item == COPY_TERMINS ? -1 : tail);
  debugline("COPY_xxx5: %s!%d\n", temp.c_str(), static_cast<int>(remaining));
  // Only a schedule that is empty may convert to nothing: one with data that
  // converts to nothing failed, and sending it as empty would hand the
  // client an empty schedule it may send back.
  if (remaining == 0 && (item != COPY_TERMINS || file_size(s.file_name) != 0)) {
    logline("#### err = COMMAND_FAILED_ERR\n");
    return file_step_failed();
  }
  debugline("COPY_xxx6: %s!%d\n", temp.c_str(), static_cast<int>(remaining));
  if (item == COPY_DATALOG || item == COPY_TEXTLOG) {
    debugline("READ_NETFILE: COPY_DATALOG ok %ld\n", remaining);
    TempName sjis;
    long converted = sjis.create() ? charsetConvertFile(true, temp.c_str(), sjis.c_str()) : 0;
    if (converted > 0) {
      temp.swap(sjis);
      struct stat st;
      int err = ::stat(temp.c_str(), &st);
      logline("stat(%s)=%d\n", temp.c_str(), err);
      remaining = err == 0 ? static_cast<long>(st.st_size) : -1;
      debugline("READ_NETFILE: COPY_DATALOG2 ok %ld\n", remaining);
      logline("READ_NETFILE: COPY_DATALOG ok err=%d\n", err);
    } else {
      logline("euc2sjis false with %s\n", temp.c_str());
    }
  }
  if (item == COPY_TERMINS && remaining == 0) {
    // An empty schedule travels as one line end.
    logline("READ_NETFILE3: %s\n", temp.c_str());
    FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fputc('\n', f) != EOF;
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) return command_error(COMMAND_FAILED_ERR);
    remaining = 1;
  }
  debugline("COPY_xxx7: %s!%d\n", temp.c_str(), static_cast<int>(remaining));
  if (remaining <= 0 || remaining > INT32_MAX) return command_error(COMMAND_FAILED_ERR);
  FilePtr f(std::fopen(temp.c_str(), "rb"));
  if (!f) return command_error(COMMAND_FAILED_ERR);
  tovalu::copy_bounded(s.temp_name, temp.c_str());
  temp.remove();  // the open stream keeps the data
  s.transfer_file = std::move(f);
  s.remaining = static_cast<std::int32_t>(remaining);
  s.opened = 1;
  shown = item == COPY_UPSCFGFILE ? std::string_view(kNetCfgHeaderName) : std::string_view(s.file_name);
  return 0;
}

int read_chunk(ClientSession& s, std::optional<std::string>& reply) {
  trace_item("READ_NETFILE_CHUNK");
  if (!s.transfer_file) return file_step_failed();
  UmlPackage7 pkg;
  static_assert(sizeof pkg.data > kChunkRead);
  std::size_t got = std::fread(pkg.data, 1, kChunkRead, s.transfer_file.get());
  if (g_verbose > 0)
    trace("[%d]read_file_chunk: toread=%d read=%d\n", static_cast<int>(g_ownpid),
          static_cast<int>(kChunkRead), static_cast<int>(got));
  if (got == 0) {
    end_transfer(s);
    return file_step_failed();
  }
  pkg.data[got] = '\0';
  s.remaining -= static_cast<std::int32_t>(got);
  trace("[%d]build_file_chunk_package: bytes to send %d\n", static_cast<int>(g_ownpid),
        static_cast<int>(s.remaining));
  if (s.remaining <= 0) end_transfer(s);
  auto text = UMLFormatPackage(&pkg, UML_KIND_FILECHUNK);
  if (!text) return command_error(COMMAND_FAILED_ERR);
  reply = std::move(*text);
  return 0;
}

// ---- Sends ---------------------------------------------------------------------

// The file a send item writes into pInfo.file_name; 0 or an error code.
int send_file_name(CommandContext& ctx, int item, std::string_view param2) {
  const ups::UpsShm* shm = ctx.shm;
  std::string_view name;
  switch (item) {
    case COPY_TERMINS:
      if (!shm || shm_text(shm->schedule_name).empty()) return command_error(COMMAND_FAILED_ERR);
      name = shm_text(shm->schedule_name);
      break;
    case COPY_UPSCFGFILE:
      name = kNetCfgName;
      break;
    case COPY_UPSTOOLCFGFILE:
      name = kExtCfgName;
      break;
    case COPY_CUSTOMFILE:
      // Written only under the name pelmak keeps, whatever the letter case
      // the client used.
      if (!shm || !same_name_nocase(param2, shm->custom_name)) {
        trace("[%d] COPY_CUSTOMFILE: Access denied for specified file\n", static_cast<int>(g_ownpid));
        return command_error(INVALID_PARAM_ERR);
      }
      name = shm_text(shm->custom_name);
      break;
    default:
      return INVALID_PARAM_ERR;  // refused without a trace line
  }
  tovalu::copy_bounded(ctx.pInfo.file_name, name);
  return 0;
}

int send_header(CommandContext& ctx, int item, std::optional<std::string>& reply) {
  ClientSession& s = ctx.pInfo;
  if (int err = send_file_name(ctx, item, request_param(ctx.request, 2)); err != 0) return err;
  long announced = get_param_number(ctx.request, 3);
  if (announced < 0 || announced > INT32_MAX) return command_error(INVALID_PARAM_ERR);

  EndingSignalsHeld held;
  TempName temp;
  if (!temp.create()) {
    trace_syserror("mkstemp");
    return command_error(COMMAND_FAILED_ERR);
  }
  logline("pelnet:SEND_NETFILE: %s %s %ld\n", s.file_name, temp.c_str(), announced);
  if (item == COPY_TERMINS && announced == 0) {
    if (!replace_with_empty(s.file_name)) return file_step_failed();
    reply = header_reply(s.file_name, 0);
    return 0;
  }
  FilePtr f(std::fopen(temp.c_str(), "w+b"));
  if (!f) return file_step_failed();
  tovalu::copy_bounded(s.temp_name, temp.c_str());
  temp.remove();  // the data lives in the open stream only
  s.transfer_file = std::move(f);
  s.remaining = static_cast<std::int32_t>(announced);
  s.opened = 1;
  reply = header_reply(s.file_name, announced);
  if (announced == 0) end_transfer(s);
  return 0;
}

// Decodes the complete received file onto its target and translates a
// configuration; 0 or an error code.
int finish_send(CommandContext& ctx, bool& reload) {
  ClientSession& s = ctx.pInfo;
  const std::string target = s.file_name;
  const bool net = target == kNetCfgName;
  const bool ext = target == kExtCfgName;
  reload = net;
  EndingSignalsHeld held;
  FilePtr f = std::move(s.transfer_file);
  if (std::fflush(f.get()) != 0 || std::ferror(f.get())) return command_error(COMMAND_FAILED_ERR);
  // The received data has no name of its own; the converters read it
  // through the open descriptor.
  char source[64];
  std::snprintf(source, sizeof source, "/proc/self/fd/%d", ::fileno(f.get()));
  int mode = s.pMimeFile ? (CNVFILE_BASE64 | CNVFILE_CHARSET) : CNVFILE_TEXT;
  // The Windows forms of the configuration are Shift-JIS however they travel.
  // The translation of upsnet.cfg into ups.cfg changes line ends only, so a
  // plain send is decoded to EUC-JP here as a MIME send is; the translation
  // of upsext.cfg converts the character set itself, so a MIME send is only
  // unpacked here (decoding it twice would garble every Japanese text).
  if (net) mode |= CNVFILE_CHARSET;
  if (ext && s.pMimeFile) mode = CNVFILE_BASE64;
  if (convertFileEx(false, mode, source, target.c_str(), -1) <= 0) {
    logline("convert_file(%s,%s) not ok\n", s.temp_name, target.c_str());
    return file_step_failed();
  }
  // The decode replaced the file in one rename; the log keeps its line for
  // every file but the schedule, which was always written in place.
  if (target != kScheduleBaseName) logline("RENSME X2\n");
  f.reset();
  if (net && !transUpsCfg(false, kNetCfgName, kUpsCfgName, cfg_log_paths(ctx.shm)))
    return command_error(COMMAND_FAILED_ERR);
  if (ext && !transExtCfg(false, kExtCfgName, kUpsCfgName)) return command_error(COMMAND_FAILED_ERR);
  return 0;
}

int send_chunk(CommandContext& ctx, std::optional<std::string>& reply) {
  ClientSession& s = ctx.pInfo;
  std::string_view data = send_chunk_data(ctx.request);
  // Nothing to write: the transfer is given up.
  if (!s.transfer_file || data.empty()) {
    end_transfer(s);
    return file_step_failed();
  }
  // More than was announced: given up before anything reaches the target.
  if (data.size() > static_cast<std::size_t>(s.remaining)) {
    end_transfer(s);
    return command_error(COMMAND_FAILED_ERR);
  }
  std::size_t written = std::fwrite(data.data(), 1, data.size(), s.transfer_file.get());
  if (written != data.size()) {
    end_transfer(s);
    return file_step_failed();
  }
  s.remaining -= static_cast<std::int32_t>(written);
  if (s.remaining > 0) {
    reply = plain_success_reply();
    return 0;
  }
  bool reload = false;
  int err = finish_send(ctx, reload);
  end_transfer(s);
  if (reload) {
    // pelmak rereads its configuration and this connection ends, as LOGOFF.
    shm_reload_pelmak();
    ctx.logoff = true;
  }
  if (err != 0) return err;
  reply = plain_success_reply();
  return 0;
}

}  // namespace

std::string_view send_chunk_data(std::string_view request) {
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  for (int n = 0; n < 2; ++n) {
    start = request.find('[', pos);
    if (start == std::string_view::npos) return {};
    pos = start + 1;
  }
  std::string_view rest = request.substr(pos);
  std::size_t end = rest.rfind(']');
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

std::string_view header_file_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return base.substr(0, kHeaderNameMax);
}

void end_transfer(ClientSession& pInfo) {
  pInfo.transfer_file.reset();
  pInfo.remaining = 0;
}

int handle_read_netfile(CommandContext& ctx, std::optional<std::string>& reply) {
  XASSERT(ctx.command == READ_NETFILE || ctx.command == READ_MIME_NETFILE, kSource, "handle_read_netfile");
  ClientSession& s = ctx.pInfo;
  trace_item("READ_NETFILE");
  const int item = get_param_word(ctx.request, 1);
  s.pMimeFile = ctx.command == READ_MIME_NETFILE ? 1 : 0;
  if (item == READ_NETFILE_CHUNK) return read_chunk(s, reply);

  std::string_view param2 = request_param(ctx.request, 2);
  long tail = 0;
  if (param2.substr(0, std::strlen(kTailPrefix)) == kTailPrefix) {
    std::string digits(param2.substr(std::strlen(kTailPrefix), 32));
    tail = std::strtol(digits.c_str(), nullptr, 10);
    if (tail < 0) tail = 0;
  }
  end_transfer(s);  // a new header replaces an open transfer
  if (int err = read_file_name(ctx, item, param2, tail); err != 0) return err;

  // The log files are converted even when empty; everything else must be there.
  if (item != COPY_DATALOG && item != COPY_TEXTLOG) {
    long size = file_size(s.file_name);
    if (size < 0 || (size == 0 && item != COPY_TERMINS)) {
      trace("[%d]process_client_command: NO_FILE_AVAIL_ERR %s\n", static_cast<int>(g_ownpid),
            s.file_name);
      return NO_FILE_AVAIL_ERR;
    }
  } else if (s.file_name[0] == '\0') {
    return command_error(NO_FILE_AVAIL_ERR);
  }
  trace("pInfo->pMimeFile(%d)\n", static_cast<int>(s.pMimeFile));
  int mode = CNVFILE_TEXT;
  // The model database travels as it is, and the translation has already made
  // the Windows forms of the configuration Shift-JIS: a second character-set
  // step would take their first characters that are also EUC-JP codes for
  // EUC-JP and garble them.
  const bool bytes_as_they_are =
      item == COPY_UPSTYPFILE || item == COPY_UPSCFGFILE || item == COPY_UPSTOOLCFGFILE;
  if (s.pMimeFile) mode = bytes_as_they_are ? CNVFILE_BASE64 : (CNVFILE_BASE64 | CNVFILE_CHARSET);

  // pelmak holds its own writes while the copy is made; the copy goes ahead
  // whatever it answers.
  RemoteCommand(ups::FUNC_STAT_FILECOPY_BEGIN, 0, 0, 0);
  std::string_view shown;
  int err = prepare_read(s, item, mode, tail, shown);
  if (err == 0) reply = header_reply(shown, s.remaining);
  RemoteCommand(ups::FUNC_STAT_FILECOPY_END, 0, 0, 0);
  return err;
}

int handle_send_netfile(CommandContext& ctx, std::optional<std::string>& reply) {
  XASSERT(ctx.command == SEND_NETFILE || ctx.command == SEND_MIME_NETFILE, kSource, "handle_send_netfile");
  ClientSession& s = ctx.pInfo;
  const int item = get_param_word(ctx.request, 1);
  s.pMimeFile = ctx.command == SEND_MIME_NETFILE ? 1 : 0;
  if (item == SEND_NETFILE_CHUNK) return send_chunk(ctx, reply);
  end_transfer(s);  // a new header replaces an open transfer
  return send_header(ctx, item, reply);
}

}  // namespace netd
