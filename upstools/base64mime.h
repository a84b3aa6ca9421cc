// Base64 and MIME attachment coding: a whole file becomes a Base64 body behind
// a MIME attachment header, and such a file turns back into its bytes.
//
// Encoded text: quanta of 4 characters of the standard alphabet with "="
// padding, CR LF after every 15 quanta (60 characters) and CR LF after the
// last quantum; a text that is an exact multiple of 60 characters therefore
// ends with two CR LF pairs. Texts written by EncodeBase64 and FileBase64Codec
// are identical for the same bytes.
//
// Messages of the library go to standard output, each on a line of its own:
// "encodeBase64: malloc(): <system error text>", "encodeBase64: logic flaw",
// "decodeBase64: allocate failed", "decodeBase64: impossible quantum position".
#pragma once

#include <cstddef>
#include <cstdio>

// Characters of one written MIME header line, its CR LF not counted.
inline constexpr std::size_t kMimeHeaderLineMax = 255;
// Bytes of the buffer one physical header line is read into, zero byte included.
inline constexpr std::size_t kMimeReadLineMax = 1024;
// Characters kept of one unfolded header line (a field and its continuation
// lines); characters beyond are dropped.
inline constexpr std::size_t kMimeUnfoldedLineMax = 4096;
// Source bytes FileBase64Codec converts per step (a whole number of 45-byte
// lines), so memory stays bounded whatever the file size.
inline constexpr std::size_t kBase64FileChunk = 45 * 8192;

// Encodes `length` bytes. Returns a malloc'ed text (NUL-terminated, the NUL
// not counted) that the caller frees with free(), and sets *out_length to
// 4*ceil(n/3) + 2*floor(q/60) + 2 characters. Null (and *out_length 0) when
// the memory can't be had.
char* EncodeBase64(const void* data, std::size_t length, std::size_t* out_length);

// Decodes `length` characters: alphabet characters give six bits each, "="
// pads (only as the third and fourth or the fourth character of a quantum;
// a "=" in third place must be followed at once by a second "="), every
// other character is skipped. Returns a malloc'ed, zero-filled buffer of
// length*3/4 + 4 bytes that the caller frees with free(), and sets
// *out_length to the number of bytes produced. Null (and *out_length 0) on a
// misplaced "=" or when the memory can't be had.
unsigned char* DecodeBase64(const char* text, std::size_t length, std::size_t* out_length);

// Writes the five header lines, each ended by CR LF: "MIME-Version: 1.0",
// the Content-Type with name="<name>", "Content-Transfer-Encoding: <encoding>",
// the Content-Disposition with filename="<name>", and an empty line.
// False, with nothing written, for a null stream, a line that would exceed
// kMimeHeaderLineMax, or a name or encoding holding CR, LF or a double quote;
// false when a write or the final flush fails.
bool mimeCodeWriteHeader(FILE* stream, const char* encoding, const char* name);

// Reads a MIME header up to and including its empty line and leaves the
// stream at the first body byte. Field names match in any case; continuation
// lines (beginning with a blank or tab) are joined to their field. The header
// must open with a field line, hold a MIME-Version field and end with an empty
// line; the encoding comes from Content-Transfer-Encoding, the name from the
// "name" parameter of Content-Type and the "filename" parameter of
// Content-Disposition (the later field wins). Outputs are cut to their size
// minus one and always terminated; `name_out` may be null. True when the
// encoding is non-empty; on false both outputs hold the empty text.
bool mimeCodeReadHeader(FILE* stream, char* encoding_out, std::size_t encoding_size,
                        char* name_out, std::size_t name_size);

// Converts a whole file. Encoding writes the header (encoding "base64", the
// source path as given as the name) and the Base64 text; decoding reads the
// header, refuses any encoding but exactly "base64", and writes the decoded
// bytes. Returns the number of data bytes written (header not counted), or 0
// on any failure, an empty source or an empty result. The target is replaced
// atomically (a temporary file beside it, flushed, then renamed; the target's
// permissions are kept): on failure an existing target is untouched and no
// temporary file stays behind.
std::size_t FileBase64Codec(bool encode, const char* source_path, const char* target_path);

// Line functions of the header reader.

// Reads one line into buffer[size] and strips its "\n" or "\r\n". False at end
// of file, or when the line has no "\n" within size - 1 characters (the
// characters read stay consumed; the buffer holds them, terminated).
bool readLine(FILE* stream, char* buffer, std::size_t size);

// First character of `text` that is not a blank, tab, CR, LF, VT or FF.
const char* skipSpace(const char* text);

// When `line`, after leading white space, begins with `name` (compared without
// regard to ASCII case) followed by optional blanks and a ":", the position of
// that ":"; else null.
const char* getField(const char* line, const char* name);

// Takes the value of a field (`field` as getField returned it): after the ":"
// and white space, up to the next white space or ";". Copied into out[size],
// cut and terminated. True when the value is non-empty.
bool getValue(const char* field, char* out, std::size_t size);

// Takes parameter `name` (ASCII case ignored) from the ";"-separated
// parameters of a field: name, "=", optional white space, then a value in
// double quotes (quotes excluded) or one that ends before white space or ";".
// Copied into out[size], cut and terminated. False (out empty) when the
// parameter is missing or its quoted value has no closing quote.
bool getParam(const char* field, const char* name, char* out, std::size_t size);
