/*
 * Renders reply packages as text with one separator after each value. Each package kind has a
 * layout giving the type, offset and size of every field. UMLFormatPackage copies the package into
 * an aligned local slot and zero-terminates the string fields in that copy. It then builds a field
 * list, ended by type 0, that points into the slot and passes it to UMLFormatFieldList. In such a
 * list, a UML_DOUBLE_ARRAY entry is followed by an entry whose type word holds the element count.
 * plain_success_reply and error_reply build status packages this way.
 */
#include "netd/umlpack.h"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace netd {

namespace {

// Each entry gives a type's name, its code and its size in bytes. A STRING is counted as one byte.
constexpr std::array<UmlValueType, 7> kValueTypes{{
    {"SHORT", UML_SHORT, 2},
    {"USHORT", UML_USHORT, 2},
    {"LONG", UML_LONG, 4},
    {"ULONG", UML_ULONG, 4},
    {"DOUBLE", UML_DOUBLE, 8},
    {"BYTE", UML_BYTE, 1},
    {"STRING", UML_STRING, 1},
}};

// Three header fields plus at most three body fields.
constexpr std::size_t kPackageFieldsMax = 6;  // header included

struct PackageField {
  std::int32_t type;
  std::size_t offset;
  std::size_t size;  // bytes of the field
};

struct PackageLayout {
  int kind;
  std::size_t size;
  std::size_t count;
  std::array<PackageField, kPackageFieldsMax> fields;
};

#define PEL_FIELD(type, P, member) \
  PackageField { type, offsetof(P, member), sizeof(P::member) }
#define PEL_HEADER(P)                                                                         \
  PEL_FIELD(UML_SHORT, P, hdr.success), PEL_FIELD(UML_SHORT, P, hdr.error),                \
      PEL_FIELD(UML_SHORT, P, hdr.detail)

// Each layout's count must equal the number of fields listed. UMLFormatPackage reads exactly count
// entries, and any further entries are zero.
constexpr std::array<PackageLayout, 6> kPackageLayouts{{
    {UML_KIND_STATUS, sizeof(UmlPackage2), 5,
     {PEL_HEADER(UmlPackage2), PEL_FIELD(UML_USHORT, UmlPackage2, result_code),
      PEL_FIELD(UML_DOUBLE, UmlPackage2, value)}},
    {UML_KIND_TESTRESULT, sizeof(UmlPackage5), 6,
     {PEL_HEADER(UmlPackage5), PEL_FIELD(UML_LONG, UmlPackage5, result),
      PEL_FIELD(UML_USHORT, UmlPackage5, detail1), PEL_FIELD(UML_USHORT, UmlPackage5, detail2)}},
    {UML_KIND_FILEHEADER, sizeof(UmlPackage6), 6,
     {PEL_HEADER(UmlPackage6), PEL_FIELD(UML_STRING, UmlPackage6, file_name),
      PEL_FIELD(UML_ULONG, UmlPackage6, remaining), PEL_FIELD(UML_ULONG, UmlPackage6, chunk_size)}},
    {UML_KIND_FILECHUNK, sizeof(UmlPackage7), 4,
     {PEL_HEADER(UmlPackage7), PEL_FIELD(UML_STRING, UmlPackage7, data)}},
    {UML_KIND_TEXT, sizeof(UmlPackage10), 4,
     {PEL_HEADER(UmlPackage10), PEL_FIELD(UML_STRING, UmlPackage10, text)}},
    {UML_KIND_TEXTS, sizeof(UmlPackage11), 6,
     {PEL_HEADER(UmlPackage11), PEL_FIELD(UML_STRING, UmlPackage11, text1),
      PEL_FIELD(UML_STRING, UmlPackage11, text2), PEL_FIELD(UML_STRING, UmlPackage11, text3)}},
}};

#undef PEL_HEADER
#undef PEL_FIELD

constexpr std::size_t largest_package() {
  std::size_t m = 0;
  for (const PackageLayout& l : kPackageLayouts) m = l.size > m ? l.size : m;
  return m;
}
// Computed at compile time, so the slot can hold a package of any kind.
constexpr std::size_t kSlotSize = largest_package();

const PackageLayout* layout_of(int kind) {
  for (const PackageLayout& l : kPackageLayouts)
    if (l.kind == kind) return &l;
  return nullptr;
}

// Values are read with memcpy: a field list may point anywhere.
template <typename T>
T load(const void* p) {
  // memcpy avoids misaligned reads through a field pointer.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void append_double(std::string& out, double d, char sep) {
  // The first call only measures the text. For 1.5, "%f" gives "1.500000", so len is 8 and out
  // grows by 9 bytes, leaving room for the zero that snprintf writes.
  int len = std::snprintf(nullptr, 0, "%f", d);
  if (len < 0) return;
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(len) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(len) + 1, "%f", d);
  out.back() = sep;  // overwrites the zero byte snprintf wrote
}

// Appends one value in its text form and the separator; an unknown type
// code appends nothing.
void append_value(std::string& out, std::int32_t type, const void* data, char sep) {
  char piece[32];
  int n = -1;
  switch (type) {
    case UML_SHORT: n = std::snprintf(piece, sizeof piece, "%d", load<std::int16_t>(data)); break;
    case UML_USHORT: n = std::snprintf(piece, sizeof piece, "%u", load<std::uint16_t>(data)); break;
    case UML_LONG:
    case UML_INT32: n = std::snprintf(piece, sizeof piece, "%" PRId32, load<std::int32_t>(data)); break;
    case UML_ULONG:
    case UML_UINT32: n = std::snprintf(piece, sizeof piece, "%" PRIu32, load<std::uint32_t>(data)); break;
    case UML_DOUBLE: append_double(out, load<double>(data), sep); return;
    case UML_STRING:
      // Appends up to the string's zero byte. For packages, UMLFormatPackage guarantees that zero
      // lies inside the field.
      out.append(static_cast<const char*>(data));
      out.push_back(sep);
      return;
    // An unknown type adds no separator either.
    default: return;
  }
  if (n < 0) return;
  out.append(piece, static_cast<std::size_t>(n));
  out.push_back(sep);
}

std::string format_fields(const UMLField* list, char sep) {
  std::string out;
  out.reserve(512);
  for (const UMLField* f = list; f->type != 0; ++f) {
    if (f->type != UML_DOUBLE_ARRAY) {
      append_value(out, f->type, f->data, sep);
      continue;
    }
    // The entry after an array holds its element count in its type word and
    // is not a field of its own.
    std::int32_t count = f[1].type;
    // An array with no count entry ends the whole list.
    if (count == 0) break;  // no count entry: the list ends here
    const auto* base = static_cast<const unsigned char*>(f->data);
    for (std::int32_t i = 0; i < count; ++i)
      append_double(out, load<double>(base + static_cast<std::size_t>(i) * sizeof(double)), sep);
    // Skips the count entry so it is not formatted as a field.
    ++f;
  }
  return out;
}

}  // namespace

std::span<const UmlValueType> uml_value_types() { return kValueTypes; }

std::size_t uml_package_size(int kind) {
  const PackageLayout* l = layout_of(kind);
  return l ? l->size : 0;
}

std::string plain_success_reply() {
  // The most frequent reply: formatted once per process, copied after.
  static const std::string text = [] {
    UmlPackage2 p;
    return UMLFormatPackage(&p, UML_KIND_STATUS).value_or(std::string());
  }();
  return text;
}

std::string error_reply(int code) {
  UmlPackage2 p;
  p.hdr.success = 0;
  p.hdr.error = static_cast<std::int16_t>(code);
  return UMLFormatPackage(&p, UML_KIND_STATUS).value_or(std::string());
}

}  // namespace netd

std::optional<std::string> UMLFormatFieldList(const netd::UMLField* list, char separator) {
  if (!list) return std::nullopt;
  // Only an allocation failure becomes nullopt; any other exception propagates to the caller.
  try {
    return netd::format_fields(list, separator);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> UMLFormatPackage(const void* package, int kind) {
  const netd::PackageLayout* layout = netd::layout_of(kind);
  if (!layout || !package) return std::nullopt;
  // The package is copied into a slot of its own layout; the field list
  // points into that copy.
  alignas(std::max_align_t) unsigned char slot[netd::kSlotSize];
  // Only the kind's own size is copied, and that size never exceeds kSlotSize.
  std::memcpy(slot, package, layout->size);
  std::array<netd::UMLField, netd::kPackageFieldsMax + 1> list{};
  for (std::size_t i = 0; i < layout->count; ++i) {
    const netd::PackageField& f = layout->fields[i];
    // Writes into the copy only, so the caller's package is left unchanged.
    if (f.type == netd::UML_STRING) slot[f.offset + f.size - 1] = 0;  // never read past the field
    list[i] = {f.type, slot + f.offset};
  }
  // The type-0 entry ends the list for format_fields.
  list[layout->count] = {0, nullptr};
  return UMLFormatFieldList(list.data(), netd::kReplySeparator);
}
