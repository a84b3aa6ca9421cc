// Bounded copies into fixed char arrays: the one helper every record, wire
// field and capacity-limited buffer is filled through. A value longer than the
// field is cut to the capacity minus one; the result is always terminated.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tovalu {

// Copies at most cap - 1 bytes of src into dst[cap] and terminates it.
// Returns the number of bytes copied (less than src.size() when cut).
// Nothing is written when cap is 0.
inline std::size_t copy_bounded(char* dst, std::size_t cap, std::string_view src) noexcept {
  if (cap == 0) return 0;
  std::size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  if (n) std::memmove(dst, src.data(), n);
  dst[n] = '\0';
  return n;
}

template <std::size_t N>
inline std::size_t copy_bounded(char (&dst)[N], std::string_view src) noexcept {
  return copy_bounded(dst, N, src);
}

// Appends src to the terminated text in dst[cap], cutting at cap - 1.
inline std::size_t append_bounded(char* dst, std::size_t cap, std::string_view src) noexcept {
  if (cap == 0) return 0;
  std::size_t used = ::strnlen(dst, cap - 1);
  return copy_bounded(dst + used, cap - used, src);
}

template <std::size_t N>
inline std::size_t append_bounded(char (&dst)[N], std::string_view src) noexcept {
  return append_bounded(dst, N, src);
}

}  // namespace tovalu
