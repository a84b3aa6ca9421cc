// Character units and display widths of the two builds of the form library.
// This is the one place where the builds differ:
//  - UTF-8 build (screen_w, ncursesw): a character is a UTF-8 sequence and
//    takes its display width (2 columns for wide characters);
//  - EUC build (screen_n, ncurses): a character is an EUC-JP byte sequence
//    and takes one curses cell per byte; its bytes go to the terminal as
//    they are.
// Texts are byte strings in both builds; these helpers only keep a
// multi-byte character from being split and say how many columns it takes.
// Invalid or truncated sequences count as single bytes of width 1.
#pragma once

#include <cstddef>
#include <string_view>

#ifndef PEL_SCREEN_WIDE
#error "PEL_SCREEN_WIDE must be set by the build (1 UTF-8/ncursesw, 0 EUC-JP/ncurses)"
#endif

namespace textcell {

inline constexpr bool kWide = PEL_SCREEN_WIDE != 0;

// Bytes of the character whose first byte is `lead` (1 to 4).
int unit_len_from_lead(unsigned char lead) noexcept;

// True when `b` can follow a lead byte inside one character.
bool is_continuation(unsigned char lead, unsigned char b) noexcept;

// Bytes of the character starting at s[pos] (at least 1, never past s.size()).
std::size_t unit_len(std::string_view s, std::size_t pos) noexcept;

// Columns the character starting at s[pos] takes on the screen.
int unit_width(std::string_view s, std::size_t pos) noexcept;

// Columns the whole text takes.
int text_width(std::string_view s) noexcept;

// Start of the character before `pos` (0 when pos is 0).
std::size_t prev_boundary(std::string_view s, std::size_t pos) noexcept;

// Bytes of the longest prefix of whole characters within `max_bytes` bytes.
std::size_t fit_bytes(std::string_view s, std::size_t max_bytes) noexcept;

// Bytes of the longest prefix of whole characters within `cols` columns.
std::size_t fit_columns(std::string_view s, int cols) noexcept;

// A text written as UTF-8 in the source, in the character set of this build
// (EUC-JP for the EUC build, by conversion). The result stays valid for the
// life of the process; a text that can't be converted is returned unchanged.
const char* local_text(const char* utf8);

// Per-build curses settings, applied once the screen has started.
void configure_terminal() noexcept;

}  // namespace textcell
