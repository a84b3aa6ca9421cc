// File conversions between the Unix form of a file (LF line ends, EUC-JP) and
// the Windows form (CR LF line ends, Shift-JIS, optionally a MIME attachment
// with a Base64 body). `encode` converts Unix to Windows (files sent to a
// client), decode converts back (files received).
//
// Every call returns the byte count of what it wrote, or 0 on failure or when
// there was nothing to write. Results are written to a file made beside the
// destination, flushed to disk and renamed onto it (keeping the permissions of
// a destination that exists), so a result of 0 always leaves an existing
// destination exactly as it was. Work files are unique per call and removed
// before the call returns. Calls keep no state between them and may run
// concurrently, in one process or several, in the same directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Mode bits of convertFileEx.
constexpr int CNVFILE_NONE = 0;
constexpr int CNVFILE_TEXT = 1;     // line ends, textConvertFile
constexpr int CNVFILE_BASE64 = 2;   // MIME attachment with Base64 body, base64ConvertFile
constexpr int CNVFILE_CHARSET = 4;  // character set, charsetConvertFile

// Runs the steps selected by `mode` from source to destination, encoding in the
// order CHARSET, TEXT, BASE64 and decoding in the order BASE64, TEXT, CHARSET.
// `tail` (> 0) is passed to the text step; -1 for none. A step that gives 0
// stops the chain. Returns the count of the last step, or for mode 0 the size
// of the source (0 when it cannot be examined) without writing anything.
// Trace lines (standard output, verbose level above 0), in this order:
// "###convertFileEx: ENCODE src=%s dst=%s\n" (encode only),
// "###convertFileEx:nMode=(%d)\n", then "###convertFileEx: NONE src=%s dst=%s\n"
// for mode 0, or one "###convertFileEx: CNVFILE_<step> src=%s dst=%s\n" per step
// run (intermediate outputs are work files beside the destination), for a chain
// of two steps "###convertFileEx: rename src=%s dst=%s\n" (after "RENSME X1\n"
// to the log stream when decoding), and last "###convertFileEx: cbWrite=%ld
// src=%s dst=%s\n" with the result and the call's source and destination.
long convertFileEx(bool encode, int mode, const char* source, const char* destination, long tail);

// Line ends. Encode ends every line, the last one included, with CR LF (a line
// already ending in CR LF is kept as it is); decode turns CR LF into LF. Lines
// may be of any length. With tail > 0 the output starts with the line holding
// the byte at offset size - tail. Logs "textConvertFile: %s->%s (%d)\n"
// (source, destination, encode), "textConvertFile: offset = %ld\n",
// "could not open fnameRead/fnameWrite %s", "fwrite:cbRead=%d" and
// "textConvertFile: bWritten(%d)\n" to the log stream.
long textConvertFile(bool encode, const char* source, const char* destination, long tail);

// Character set: encode turns EUC-JP (or ISO-2022-JP, or Shift-JIS found in the
// file) into Shift-JIS, decode turns Shift-JIS (or ISO-2022-JP) into EUC-JP.
// Half-width katakana become full-width, a following (semi-)voiced sound mark
// joined to its kana. Byte sequences that are no character of JIS X 0208 in the
// input's encoding become the geta mark (JIS 0x222E). Returns the size of the
// destination; logs "charsetConvertFile: bWritten(%d)\n".
long charsetConvertFile(bool encode, const char* source, const char* destination);

// MIME attachment with Base64 body (FileBase64Codec). Returns the size of the
// whole destination, header included; logs "base64ConvertFile: bWritten(%d)\n".
long base64ConvertFile(bool encode, const char* source, const char* destination);

namespace netd {

constexpr std::size_t kConvReadBlock = 256 * 1024;  // bytes the file converters read at a time

// The converters of charsetConvertFile and textConvertFile (without tail) on
// memory, for tests and fuzzing.
std::string charset_convert(bool encode, std::string_view in);
std::string text_convert(bool encode, std::string_view in);

}  // namespace netd
