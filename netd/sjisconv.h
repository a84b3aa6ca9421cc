// EUC-JP to Shift-JIS conversion of reply texts. The monitoring daemon writes
// its texts in EUC-JP; Windows clients read Shift-JIS, so replies are converted
// field by field before they are sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Results of euc_to_sjis.
constexpr int kSjisOk = 0;        // converted
constexpr int kSjisEmpty = 1;     // input length below 1
constexpr int kSjisFailed = 1000; // unconvertible input, or output would not fit

// Converts inlen bytes of EUC-JP text at `in` into Shift-JIS at out[cap],
// zero-terminated. EUC-JP two-byte characters (both bytes 0xA1..0xFE) become
// their Shift-JIS pair; a half-width katakana 0x8E k becomes the byte k; other
// bytes that look like no multibyte character are copied. Input holding a
// Shift-JIS character (kana byte 0xA0..0xDF, or a lead 0x81..0x9F/0xE0..0xFC
// with a trail 0x40..0xFC other than 0x7F) or an escape sequence ESC $ B,
// ESC $ @, ESC ( J, ESC ( B gives kSjisFailed, as does an output that would
// not fit cap bytes including its zero. Never writes past out[cap - 1]; on any
// failure out holds an empty text (when cap > 0) and counts as unusable.
int euc_to_sjis(const char* in, std::size_t inlen, char* out, std::size_t cap);

// Reply conversion: splits `reply` after each '|' and converts every field
// (its '|' included, and a text after the last '|') with euc_to_sjis into a
// scratch of kReplyFieldScratch bytes; a field that fails is kept unchanged,
// so a reply is always produced. The result is never longer than the input.
// Logs "retpackage=%s\n" and "+++++ finish +++++\nconvretpackage=%s\n" to the
// log stream when one is set (nothing for an empty reply).
constexpr std::size_t kReplyFieldScratch = 1023;  // bytes, zero byte included
std::string retpackage(std::string_view reply);
