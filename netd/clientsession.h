// File transfer state of one connection (`pInfo`), owned by the connection
// loop and handed to the dispatcher by reference. One transfer is open per
// connection; a new header replaces it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace netd {

struct FileCloser {
  void operator()(FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct ClientSession {
  std::int32_t opened = 0;        // 1 once a transfer file was opened
  char file_name[128] = {};       // file read or written, as the item names it
  char temp_name[20] = {};        // converted or received temporary file
  FilePtr transfer_file;          // temporary file open for chunk reading or writing
  std::int32_t remaining = 0;     // bytes still to send (read) or to receive (send)
  std::int32_t pMimeFile = 0;     // 1 when the last file command was a MIME one
};

}  // namespace netd
