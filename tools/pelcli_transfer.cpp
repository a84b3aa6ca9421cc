// pelcli get and put: the chunked file transfers of pelnet.
#include "tools/pelcli_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/pelcli_json.h"
#include "tovalu/xatomic.h"
#include "upstools/base64mime.h"

namespace pelcli {

namespace {

// A put splits its data into pieces of this size. For example, 1234 bytes go as 500, 500 and 234,
// that is, three SEND_NETFILE_CHUNK requests.
constexpr std::size_t kChunkSend = 500;           // data bytes of one send chunk
// Every chunk reply of a get must start with exactly this success header of zero error and zero
// detail; any other reply ends the get.
constexpr std::string_view kChunkReplyHead = "1|0|0|";
// In the first reply of a get, field 3 is the file's name and field 4 its size, so that reply
// needs at least five fields.
constexpr std::size_t kHeaderNameField = 3;       // fields of a header reply
constexpr std::size_t kHeaderSizeField = 4;
// The only MIME encoding a get accepts and a put writes.
constexpr const char* kMimeEncoding = "base64";
// The size of the buffer that receives the encoding named in a MIME header.
constexpr std::size_t kMimeFieldMax = 256;

// alias is the short name shown in the help; word is what the daemon is sent; sendable says
// whether put may send the item.
struct Item {
  std::string_view alias;
  const char* word;
  bool sendable;
};

// One row per transfer item.
constexpr Item kItems[] = {
    {"datalog", "COPY_DATALOG", false},
    {"textlog", "COPY_TEXTLOG", false},
    {"schedule", "COPY_TERMINS", true},
    {"custom", "COPY_CUSTOMFILE", true},
    {"upstyp", "COPY_UPSTYPFILE", false},
    {"upscfg", "COPY_UPSCFGFILE", true},
    {"upsextcfg", "COPY_UPSTOOLCFGFILE", true},
};

// Either form matches, so "schedule" and "COPY_TERMINS" select the same row.
const Item* find_item(std::string_view text) {
  for (const Item& i : kItems)
    if (text == i.alias || text == i.word) return &i;
  return nullptr;
}

// Prints the subcommand, a message and the offending argument in quotes, and returns kExitUsage
// for the caller to pass back.
int usage(const char* command, const char* what, const std::string& arg) {
  std::fprintf(stderr, "pelcli: %s: %s '%s'\ntry 'pelcli --help'\n", command, what, arg.c_str());
  return kExitUsage;
}

// Lets a unique_ptr close a stdio stream when it goes out of scope.
struct FileCloser {
  void operator()(FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// For the buffers that this file releases with free: the one filled by open_memstream and the
// results of EncodeBase64 and DecodeBase64.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// One request on the open connection; a failed exchange is printed and gives
// kExitConnection, an error reply kExitErrorReply.
int exchange(const Options& opt, Connection& conn, const char* command, const std::string& request,
             std::string* reply) {
  // With verbose set, the request and reply are echoed on stderr.
  if (opt.verbose) std::fprintf(stderr, "> %s\n", request.c_str());
  // When the exchange fails, the connection's error text is printed, and in JSON mode a NO_REPLY
  // object is printed too.
  if (!conn.exchange(request, reply)) {
    std::fprintf(stderr, "pelcli: %s: %s\n", command, conn.error().c_str());
    if (opt.json) print_json(json_no_reply(command, conn.error()));
    return kExitConnection;
  }
  if (opt.verbose) std::fprintf(stderr, "< %s\n", reply->c_str());
  // In JSON mode only a failure reply is printed here. A transfer that succeeds prints a single
  // json_transfer object at its end instead.
  if (opt.json && !reply_ok(*reply)) print_json(json_reply(command, *reply, opt));
  // Callers treat any result other than kExitOk as the end of the transfer and return it as the
  // exit status.
  return check_reply(command, *reply);
}

// Writes data to path atomically (a file beside it, flushed, renamed), or to
// standard output for "-".
bool write_output(const std::string& path, const std::string& data) {
  // "-" writes to standard output, and the write counts only when every byte went out and the
  // flush worked.
  if (path == "-") return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() &&
                          std::fflush(stdout) == 0;
  // Written beside the target and renamed over it: an interrupted get never
  // leaves a half-written file where the old one was.
  tovalu::AtomicFile out;
  // Every failure returns before commit, and the caller reports errno.
  if (!out.create_beside(path.c_str())) return false;
  std::FILE* f = out.stream("wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) return false;
  return out.commit();
}

// Appends the whole file to *data in 64 KiB pieces. It gives false when the file cannot be opened
// or a read fails, and in both cases errno is left for the caller.
bool read_input(const std::string& path, std::string* data) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char buf[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data->append(buf, n);
  return !std::ferror(f.get());
}

// The Base64 body of a MIME attachment, decoded; false when it is none.
bool mime_decode(const std::string& body, std::string* out) {
  // The reply text is opened as a read-only stream so that mimeCodeReadHeader can parse the header
  // from memory.
  FilePtr f(::fmemopen(const_cast<char*>(body.data()), body.size(), "rb"));
  if (!f) return false;
  char encoding[kMimeFieldMax];
  if (!mimeCodeReadHeader(f.get(), encoding, sizeof encoding, nullptr, 0) ||
      std::strcmp(encoding, kMimeEncoding) != 0)
    return false;
  // After the header has been read, the stream position is the offset in body where the Base64
  // text starts.
  long at = std::ftell(f.get());
  if (at < 0) return false;
  std::size_t len = 0;
  std::unique_ptr<unsigned char, FreeDeleter> bytes(
      DecodeBase64(body.data() + at, body.size() - static_cast<std::size_t>(at), &len));
  if (!bytes) return false;
  out->assign(reinterpret_cast<const char*>(bytes.get()), len);
  return true;
}

// data as a MIME attachment named `name` with a Base64 body.
bool mime_encode(const std::string& data, const std::string& name, std::string* out) {
  // open_memstream collects the header in a growing buffer, and mem and memlen are valid only
  // after fclose. The stream is therefore closed before the buffer is used, and the buffer is
  // freed whether or not writing worked.
  char* mem = nullptr;
  std::size_t memlen = 0;
  FILE* f = ::open_memstream(&mem, &memlen);
  if (!f) return false;
  bool ok = mimeCodeWriteHeader(f, kMimeEncoding, name.c_str());
  ok = (std::fclose(f) == 0) && ok;
  std::unique_ptr<char, FreeDeleter> header(mem);
  if (!ok) return false;
  std::size_t len = 0;
  std::unique_ptr<char, FreeDeleter> text(EncodeBase64(data.data(), data.size(), &len));
  if (!text) return false;
  // The result is the header bytes followed directly by the Base64 text.
  out->assign(header.get(), memlen);
  out->append(text.get(), len);
  return true;
}

// Returns the part after the last '/'. For example, "dir/a.cfg" gives "a.cfg", and a path ending
// in '/' gives "".
std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Flags may stand anywhere among the arguments. The first request names the item and returns the
// file's name and size. READ_NETFILE_CHUNK requests are then repeated until that many bytes have
// arrived, and the data is MIME-decoded if --mime was given and then written.
int cmd_get(const Options& opt, std::span<const std::string> args) {
  bool mime = false;
  std::string output, tail;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mime") {
      mime = true;
    } else if (args[i] == "-o" || args[i] == "--tail") {
      if (i + 1 >= args.size()) return usage("get", "missing value after", args[i]);
      (args[i] == "-o" ? output : tail) = args[i + 1];
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.empty() || positional.size() > 2)
    return usage("get", "wants ITEM [NAME], got", std::to_string(positional.size()) + " arguments");
  const Item* item = find_item(positional[0]);
  if (!item) return usage("get", "unknown item", positional[0]);
  // Only digits are allowed, so "--tail -5" is a usage error. An empty value leaves the tail
  // unset.
  if (!tail.empty() && tail.find_first_not_of("0123456789") != std::string::npos)
    return usage("get", "bad tail size", tail);

  const char* command = mime ? "READ_MIME_NETFILE" : "READ_NETFILE";
  std::vector<std::string> params{item->word};
  // When a tail size is given, it takes precedence and any NAME is not sent.
  if (!tail.empty()) params.push_back("SIZE=" + tail);
  else if (positional.size() > 1) params.push_back(positional[1]);

  Connection conn(opt);
  if (!conn.open()) {
    std::fprintf(stderr, "pelcli: get: %s\n", conn.error().c_str());
    if (opt.json) print_json(json_no_reply(command, conn.error()));
    return kExitConnection;
  }
  std::string reply;
  if (int rc = exchange(opt, conn, command, build_request(command, params), &reply); rc != kExitOk)
    return rc;
  std::vector<std::string> f = split_reply(reply);
  if (f.size() <= kHeaderSizeField) {
    std::fprintf(stderr, "pelcli: get: not a file header: %s\n", reply.c_str());
    return kExitConnection;
  }
  const std::string name = f[kHeaderNameField];
  // The size is parsed leniently. A value that is not a number, or is not positive, gives no chunk
  // requests and an empty file.
  long remaining = std::strtol(f[kHeaderSizeField].c_str(), nullptr, 10);
  std::string data;
  // Every chunk is asked for with the same text, so the request is built once.
  const std::string chunk_request = build_request(command, std::vector<std::string>{"READ_NETFILE_CHUNK"});
  while (remaining > 0) {
    if (int rc = exchange(opt, conn, command, chunk_request, &reply); rc != kExitOk) return rc;
    if (reply.size() <= kChunkReplyHead.size() || reply.compare(0, kChunkReplyHead.size(), kChunkReplyHead) != 0) {
      std::fprintf(stderr, "pelcli: get: not a chunk: %s\n", reply.c_str());
      return kExitConnection;
    }
    // The data runs from after the header values to the final separator;
    // it may hold separators itself.
    std::string_view chunk(reply);
    // The chunk is what lies between the header prefix and the final separator, so "1|0|0|abc|"
    // yields "abc".
    chunk = chunk.substr(kChunkReplyHead.size(), chunk.size() - kChunkReplyHead.size() - 1);
    data.append(chunk);
    // A chunk longer than the bytes still due drives remaining below zero, which ends the loop
    // with all data kept.
    remaining -= static_cast<long>(chunk.size());
  }
  // The decoding runs only after the last chunk, because the MIME body spans all the chunks.
  if (mime) {
    std::string decoded;
    if (!mime_decode(data, &decoded)) {
      std::fprintf(stderr, "pelcli: get: the MIME body of %s does not decode\n", name.c_str());
      return kExitConnection;
    }
    data = std::move(decoded);
  }
  if (output.empty()) {
    // The daemon names a file of the working directory; never a path.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      std::fprintf(stderr, "pelcli: get: the daemon named no usable file (%s); use -o\n", name.c_str());
      return kExitConnection;
    }
    output = name;
  }
  if (!write_output(output, data)) {
    std::fprintf(stderr, "pelcli: get: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    return kExitConnection;
  }
  // The summary is skipped when the file itself went to standard output.
  if (output != "-")
    std::fprintf(stderr, "pelcli: get: %s: %zu bytes to %s\n", name.c_str(), data.size(), output.c_str());
  if (opt.json) {
    // With -o - the file is on standard output; the object goes to stderr.
    std::string object = json_transfer(command, name, data.size(), output);
    if (output == "-") std::fprintf(stderr, "%s\n", object.c_str());
    else print_json(object);
  }
  return kExitOk;
}

// --mime may stand anywhere. The remote name defaults to the local file's base name. The file is
// read and encoded before connecting; then one header request gives the item, name and size, and
// the chunk requests follow.
int cmd_put(const Options& opt, std::span<const std::string> args) {
  bool mime = false;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "--mime") mime = true;
    else positional.push_back(a);
  }
  if (positional.size() < 2 || positional.size() > 3)
    return usage("put", "wants ITEM FILE [NAME], got", std::to_string(positional.size()) + " arguments");
  const Item* item = find_item(positional[0]);
  if (!item) return usage("put", "unknown item", positional[0]);
  // Items that are not sendable are refused before the file is read.
  if (!item->sendable) return usage("put", "item cannot be sent", positional[0]);
  const std::string& path = positional[1];
  const std::string remote = positional.size() > 2 ? positional[2] : base_name(path);

  std::string data;
  if (!read_input(path, &data)) {
    std::fprintf(stderr, "pelcli: put: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    // A local file that cannot be read counts as a command-line error, with exit status 2 rather
    // than 3.
    return kExitUsage;
  }
  if (mime) {
    std::string body;
    if (!mime_encode(data, remote, &body)) {
      std::fprintf(stderr, "pelcli: put: cannot encode %s\n", path.c_str());
      return kExitUsage;
    }
    data = std::move(body);
  } else if (data.find('\0') != std::string::npos) {
    // A request ends at its zero byte: such a file travels only as MIME.
    std::fprintf(stderr, "pelcli: put: %s holds zero bytes; send it with --mime\n", path.c_str());
    return kExitUsage;
  }

  const char* command = mime ? "SEND_MIME_NETFILE" : "SEND_NETFILE";
  Connection conn(opt);
  if (!conn.open()) {
    std::fprintf(stderr, "pelcli: put: %s\n", conn.error().c_str());
    if (opt.json) print_json(json_no_reply(command, conn.error()));
    return kExitConnection;
  }
  std::string reply;
  // The size is taken after any MIME encoding, so it equals the total of the chunk bytes sent
  // below.
  std::vector<std::string> params{item->word, remote, std::to_string(data.size())};
  if (int rc = exchange(opt, conn, command, build_request(command, params), &reply); rc != kExitOk)
    return rc;
  // An empty file sends the header request only, with no chunks.
  for (std::size_t at = 0; at < data.size(); at += kChunkSend) {
    std::vector<std::string> chunk{"SEND_NETFILE_CHUNK", data.substr(at, kChunkSend)};
    if (int rc = exchange(opt, conn, command, build_request(command, chunk), &reply); rc != kExitOk)
      return rc;
  }
  std::fprintf(stderr, "pelcli: put: %s: %zu bytes sent\n", path.c_str(), data.size());
  // The JSON object carries the name the daemon was given and the local path that was read.
  if (opt.json) print_json(json_transfer(command, remote, data.size(), path));
  return kExitOk;
}

}  // namespace pelcli
