// xstring: the string library shared by pelnet and pelconf.
//
// Texts are NUL-terminated byte strings. Separators are texts of one or more
// characters, matched with strncmp over their length. No call allocates except
// xstrdup. A null input text reads as the empty text; a null output buffer or
// a size below 1 writes nothing. "size" is always the capacity of the output
// buffer, NUL included: results longer than size - 1 are cut, never overrun.
#pragma once

#include <cstddef>

// ---- Tokens -------------------------------------------------------------
//
// Collapsing split (numtoken, token): leading separators are skipped, a run of
// separators counts as one, separators at the end add no token. "a;;b;" has
// the two tokens "a" and "b". The empty text has 0 tokens; an empty (or null)
// separator makes a non-empty text one token.
//
// Positional split (ctoken): every separator counts. Token 1 runs from the
// start to the first separator, token n from after separator n - 1 to the next
// one or the end. In "a;;b" token 2 is "" and token 3 is "b".
//
// Tokens are numbered from 1. A token number below 1 or beyond the last gives
// the empty text. Each returns `out`.

int numtoken(const char* text, const char* sep);
char* token(char* out, int size, const char* text, const char* sep, int n);
char* ctoken(char* out, int size, const char* text, const char* sep, int n);
// Number of words separated by white space (as is_white_space).
int wp_numtoken(const char* text);

// ---- Copy, compare --------------------------------------------------------

int lenstr(const char* s);                           // length
int cmpnstr(const char* a, const char* b, int n);    // strncmp; 0 for n < 1
int cmpstr(const char* a, const char* b);            // difference of the first differing bytes, as signed char
// Copies at most n - 1 characters and terminates; nothing for n < 1.
char* cpynstr(char* dst, const char* src, int n);
// As cpynstr, but stops at the first blank (a leading blank gives "").
char* cpynchr(char* dst, const char* src, int n);
// Copies at most n characters and fills the rest of the n bytes with blanks;
// writes no terminator (fixed-width record fields).
char* cpychr(char* dst, const char* src, int n);
// Copies at most n characters, fills the rest of n with NUL and puts a NUL at
// dst[n]: dst must hold n + 1 bytes. Nothing for n < 0.
char* cpyvar(char* dst, const char* src, int n);
// Allocated copy (release with free); null for null or when out of memory.
char* xstrdup(const char* s);

// ---- Case -----------------------------------------------------------------

// Compare ignoring case of "A" to "Z" only: the difference of the first
// differing lower-cased bytes (unsigned). xstrnicmp looks at n bytes at most;
// n < 1 gives 0.
int xstricmp(const char* a, const char* b);
int xstrnicmp(const char* a, const char* b, int n);
// Different lengths give length(a) - length(b); equal lengths compare with
// the locale's toupper (difference of the first differing upper-cased bytes).
int stricmp(const char* a, const char* b);
// -1 when a is shorter than n, else 1 when b is shorter than n, else the
// toupper comparison of n characters (0 for n < 1).
int strnicmp(const char* a, const char* b, int n);
// In place with the locale's toupper / tolower; return s.
char* strupr(char* s);
char* strlow(char* s);

// ---- Trim, search, pad ----------------------------------------------------

// 1 for blank, LF, CR, TAB, 0x1A and NUL, else 0.
int is_white_space(int c);
// Copies src without leading and trailing blanks (blanks only) into dst,
// which must hold strlen(src) + 1 bytes; dst may be src itself. Returns dst.
char* Xalltrim(char* dst, const char* src);
// Cuts trailing white space (as is_white_space) in place; returns s.
char* Xrtrim(char* s);
// 1 when sub occurs wholly within the first len characters of text, else 0.
// The empty sub is found in any text (len >= 0).
int str_contain(const char* text, const char* sub, int len);
// Pads s in place to exactly `width` characters with `pad` and terminates it,
// so s must hold width + 1 bytes. The text is taken up to 255 characters and
// cut to width. mode 2 right-aligns, mode 3 centres (the smaller half of the
// padding on the left), any other mode left-aligns. Returns s.
char* strpad(char* s, int width, char pad, int mode);

// ---- Numbers --------------------------------------------------------------

// Longest text xtoa and friends write: 64 binary digits, a sign and the NUL.
inline constexpr std::size_t kXtoaMax = 66;

// Writes the digits of `value` in `base` (2 to 36; digits above 9 as lower-case
// letters) into out (kXtoaMax bytes suffice); with `negative` set, "-" comes
// first and the value is negated (as unsigned). A base outside 2..36 is a
// programming error (assertion). Returns out.
char* xtoa(unsigned long value, char* out, int base, int negative);
// Sign only for base 10 and a negative value; other bases show the value's
// two's complement in its own width.
char* qitoa(int value, char* out, int base);
char* qltoa(long value, char* out, int base);
// Never a sign.
char* qultoa(unsigned long value, char* out, int base);
