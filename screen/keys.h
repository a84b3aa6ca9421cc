// Key codes of the form library. Plain characters are their byte values; the
// others are the curses key codes (xdscrio.cpp checks them against curses).
// Kept free of curses so the editing logic can be used and tested without a
// terminal.
#pragma once

namespace scrkey {

inline constexpr int kCtrlA = 1;
inline constexpr int kBackspaceChar = 8;
inline constexpr int kTab = 9;
inline constexpr int kLineFeed = 10;
inline constexpr int kReturn = 13;
inline constexpr int kEscape = 27;
inline constexpr int kHelp = '?';
inline constexpr int kDelChar = 127;

inline constexpr int kDown = 258;
inline constexpr int kUp = 259;
inline constexpr int kLeft = 260;
inline constexpr int kRight = 261;
inline constexpr int kHome = 262;
inline constexpr int kBackspace = 263;
inline constexpr int kF1 = 265;
inline constexpr int kF10 = 274;
inline constexpr int kDelete = 330;
inline constexpr int kInsert = 331;
inline constexpr int kPageDown = 338;
inline constexpr int kPageUp = 339;
inline constexpr int kKeypadEnter = 343;
inline constexpr int kEnd = 360;
inline constexpr int kClearToEnd = 386;  // shifted End: blank to the end of the field

// Byte values a key read can hold; anything from 256 on is a function key.
inline constexpr int kByteKeys = 256;

}  // namespace scrkey
