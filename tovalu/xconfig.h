// xconfig: profile files (topic lines "[name]", key lines "key=value",
// comments starting with ';' or '#') read into a line list, searched through a
// topic hash, changed and written back with every untouched line as it was.
//
// Modes (ModeMask turns a mode 1..14 into bits; any other number fails):
//    1 read                      2 write
//    3 read coded                4 write coded
//    5 read merge                6 write merge
//    7 read keyless              8 write keyless
//    9 read keyless coded       10 write keyless coded
//   11 read keys+topics         12 write keys+topics
//   13 read coded keys+topics   14 write coded keys+topics
// Lines standing before the first topic belong to the temporary topic
// kXTmpTopic ("@$tmp_topic$@"); in modes without the keys bit a line that is
// not a key line gets a temporary key "@$tmp_key$@NNNNN" (five digits, counted
// from 0 in each topic). Both are dropped again when the file is written, so
// keys of a file without topics are addressed under kXTmpTopic.
//
// A topic's block ends at the next line with a '[' before any ';' ("[Next]",
// "text[Next]", "[Unclosed"); a key line whose '=' comes before its first '['
// ("Job=RUN("[x]")") and a comment line never end it.
// Topic and key lookups ignore the case of A-Z except in modes 5 and 6.
// A "get" copies the value (trimmed: tabs dropped, blanks cut at both ends;
// or untrimmed) into the buffer, cut to size - 1 bytes (size <= 0 counts as
// GetMaxCfgBuf()); on failure the buffer is left as it was. A "set" with a
// non-empty value replaces or adds the key; an empty value removes the key;
// an empty key with an empty value removes the whole topic. A set fails on a
// profile opened for reading, when key and value together exceed
// kXMaxKeyValue characters, or when topic, key or value holds a line feed.
//
// Closing a profile opened for writing and changed writes it back atomically:
// a temporary file beside it (mkstemp) is written, flushed and renamed over
// the file, keeping its permissions; on any failure the file stays as it was
// and the close returns 0. Coded files hold every line XOR-ed with a fixed
// 8-byte key and ended by a coded CR LF.
//
// All calls return 1 for success and 0 for failure and print nothing. Null
// arguments of the public calls fail; internal misuse is stopped by
// assertions naming "xconfig".
#pragma once

#include <cstdint>
#include <cstdio>

#include "tovalu/xhash.h"

// ---- Constants --------------------------------------------------------------

inline constexpr char kXTmpTopic[] = "@$tmp_topic$@";
inline constexpr char kXTmpKey[] = "@$tmp_key$@";
inline constexpr int kXMaxCfgBuf = 1024;     // bytes every value buffer must hold, NUL included
inline constexpr int kXMaxLineRead = 1023;   // characters read per line piece (text files)
inline constexpr int kXMaxCodedLine = 1024;  // bytes read per coded line piece
inline constexpr int kXMaxKeyValue = 1023;   // characters of key and value set together
inline constexpr int kXMaxFileName = 255;    // characters of a profile's file name
inline constexpr std::uint32_t glHashTableSize = 1000;  // topic hash buckets per profile

// Mode bits.
inline constexpr unsigned XPM_WRITE = 1;
inline constexpr unsigned XPM_CODED = 2;    // is_binary: coded line form, "rb"/"wb"
inline constexpr unsigned XPM_MERGE = 4;    // values end at '#', "key = value", comments kept
inline constexpr unsigned XPM_KEYLESS = 8;  // every entry line gets a temporary key
inline constexpr unsigned XPM_KEYS = 16;    // lines kept exactly as read; keys may hold spaces
inline constexpr unsigned XPM_TOPICS = 32;  // no temporary topic is inserted
inline constexpr unsigned XPM_CASE = 64;    // exact topic and key comparison, no topic hash

// Mode bits by mode number (index 0 and anything above 14 are invalid).
inline constexpr int kXModeCount = 14;
inline constexpr unsigned ModeMask[kXModeCount + 1] = {
    0,    // (invalid)
    0,    // 1 read
    1,    // 2 write
    2,    // 3 read coded
    3,    // 4 write coded
    116,  // 5 read merge (merge, keys, topics, case sensitive)
    117,  // 6 write merge
    8,    // 7 read keyless
    9,    // 8 write keyless
    10,   // 9 read keyless coded
    11,   // 10 write keyless coded
    48,   // 11 read with keys and topics
    49,   // 12 write with keys and topics
    50,   // 13 read coded with keys and topics
    51,   // 14 write coded with keys and topics
};

// 8-byte key of the coded line form, first byte first.
inline constexpr unsigned char codeKey[8] = {0x5a, 0x17, 0xc3, 0xe0, 0x8b, 0x4d, 0x2f, 0x96};

// ---- Profile handle -----------------------------------------------------------

// One line of the file, newline included, in file order.
struct XProfileLine {
  char* txt;           // the line text (malloc'ed), never null in a list
  XProfileLine* prev;
  XProfileLine* next;
  int hash_flag;       // set while this line is the topic hash's entry for its topic
};

struct XProfile {
  XProfileLine* first;            // first line, null for an empty file
  XProfileLine* last;             // last line
  char filename[kXMaxFileName + 1];
  std::FILE* fp;                  // open only while reading or writing
  int is_open;
  int mode;                       // mode number 1..14
  HHASH hash;                     // topic hash: key = topic line without brackets and white space, upper-cased
  int changed;
};

// ---- Calls with the static handle (OpProfile) -----------------------------------

// Opens the static profile; 1, or 0. When it is already open: 1, nothing opened.
int XOpenProfile(const char* file, int mode);
// Closes it, writing back a changed profile opened for writing: 1, or 0 when it
// was not open or could not be written.
int XCloseProfile();
int XGetPrivateProfileString(const char* topic, const char* key, char* buffer, int size);
int XGetPrivateProfileStringNoTrim(const char* topic, const char* key, char* buffer, int size);
int XSetPrivateProfileString(const char* topic, const char* key, const char* value, int size);
int XSetPrivateProfileStringNoTrim(const char* topic, const char* key, const char* value, int size);

// ---- Calls with a handle of their own -----------------------------------------

// A new open handle, or null (nothing kept) when the open fails.
XProfile* XOpenProfileEx(const char* file, int mode);
// Closes (writing back as XCloseProfile) and frees *handle, then sets it to
// null. The close result; 0 for no handle.
int XCloseProfileEx(XProfile** handle);
int XGetPrivateProfileStringEx(XProfile* handle, const char* topic, const char* key, char* buffer,
                               int size);
int XGetPrivateProfileStringNoTrimEx(XProfile* handle, const char* topic, const char* key,
                                     char* buffer, int size);
int XSetPrivateProfileStringNoTrimEx(XProfile* handle, const char* topic, const char* key,
                                     const char* value, int size);
// Same call as XSetPrivateProfileStringNoTrimEx.
int XSetPrivateProfileStringEx(XProfile* handle, const char* topic, const char* key,
                               const char* value, int size);

// ---- One-shot calls (open, one get or set, close) --------------------------------
// `buffer` must hold GetMaxCfgBuf() bytes. A write call returns 0 when the set
// or the write-back fails.

int XReadPrivateProfileString(const char* topic, const char* key, char* buffer, const char* file);          // mode 1
int XReadMergePrivateProfileString(const char* topic, const char* key, char* buffer, const char* file);     // mode 5
int XReadInCodedPrivateProfileString(const char* topic, const char* key, char* buffer, const char* file);   // mode 3
int XWritePrivateProfileString(const char* topic, const char* key, const char* value, const char* file);    // mode 2
int XWriteMergePrivateProfileString(const char* topic, const char* key, const char* value, const char* file);  // mode 6
int XWriteInCodedPrivateProfileString(const char* topic, const char* key, const char* value, const char* file);  // mode 4

// ---- Other calls ----------------------------------------------------------------

// 1 for the read modes 1, 3, ..., 13.
int XIsReadProfileMode(int mode);
// 1024: the size every value buffer must have.
int GetMaxCfgBuf();
// Mode bits of a valid mode, 0 for an invalid one (see also XIsValidProfileMode).
unsigned XProfileModeBits(int mode);
int XIsValidProfileMode(int mode);

// Coded line form (used for coded profiles, exposed for tools and tests).
// Writes txt coded, then a coded CR LF; 1 when every byte was written.
int XWriteCodedLine(std::FILE* fp, const char* txt);
// Reads one coded line into buf (at most kXMaxCodedLine bytes plus NUL; buf
// must hold kXMaxCodedLine + 1 bytes). Returns the number of bytes stored, or
// -1 at the end of the file with nothing read (or on a read error).
int XReadCodedLine(std::FILE* fp, char* buf);
