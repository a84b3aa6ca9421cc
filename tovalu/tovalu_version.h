// Version and small utility calls of the profile library.
#pragma once

// "1.6.1.1"
const char* TOVLUGetFileVersion();
// "Tovalu"
const char* TOVLUGetLibName();
// 1: the library is compatible with its callers.
int TOVLUCheckLibCompatibility();
// 1 exactly when text is "1.1.0.0".
int TOVLUCheckInterfaceVersion(const char* text);

// Appends to the text in buffer[size] a "," (when the buffer is not empty),
// then name, "::" and version (name and "::" left out when name is null or
// empty). 1 when appended; 0 and the buffer unchanged when the result (NUL
// included) would not fit in size bytes, or for a null buffer or version.
int XAppendVersionErr(char* buffer, int size, const char* name, const char* version);

// Value of one hexadecimal / decimal digit; 0 for any other character.
int getHexDigit(int c);
int getDecDigit(int c);
// Value of the first n characters of text read as hexadecimal / decimal
// digits; a non-digit counts as 0, and so does every position past the end of
// the text (nothing past its terminator is read). Wraps around on overflow.
unsigned long getHexASCII(const char* text, int n);
unsigned long getDecASCII(const char* text, int n);

// Sleeps the given number of seconds (continuing after signals); returns 1.
int Xsleep(unsigned seconds);
