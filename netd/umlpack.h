// Reply values: the value types, field lists and the reply packages that
// become the '|'-separated reply texts of pelnet, e.g. the plain success
// reply "1|0|0|0|0.000000|". Every value, the last one included, is followed
// by the separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace netd {

// Type codes of values and field list entries.
enum UmlType : std::int32_t {
  UML_SHORT = 1,         // int16, signed decimal
  UML_USHORT = 2,        // uint16, unsigned decimal
  UML_LONG = 3,          // int32, signed decimal
  UML_ULONG = 4,         // uint32, unsigned decimal
  UML_DOUBLE = 5,        // double, "%f"
  UML_BYTE = 6,          // one character; not used in replies
  UML_STRING = 7,        // characters up to the zero byte
  UML_DOUBLE_ARRAY = 8,  // doubles; the next entry's type word holds the count
  UML_INT32 = 9,         // "%d"
  UML_UINT32 = 10,       // "%u"
};

struct UmlValueType {
  std::string_view name;
  int code;
  int size;  // bytes of one element
};
std::span<const UmlValueType> uml_value_types();

// One entry of a field list; a list ends with an entry of type 0.
struct UMLField {
  std::int32_t type;
  const void* data;
};

// Package header of every reply: success flag (1/0), error code, detail.
struct UmlHeader {
  std::int16_t success = 1;
  std::int16_t error = 0;
  std::int16_t detail = 0;
};

// Package kinds and their records.
enum UmlKind : int {
  UML_KIND_STATUS = 2,     // plain status reply
  UML_KIND_TESTRESULT = 5,
  UML_KIND_FILEHEADER = 6,
  UML_KIND_FILECHUNK = 7,
  UML_KIND_TEXT = 10,
  UML_KIND_TEXTS = 11,
};

struct UmlPackage2 {
  UmlHeader hdr;
  std::uint16_t result_code = 0;
  double value = 0.0;
};
struct UmlPackage5 {
  UmlHeader hdr;
  std::int32_t result = 0;
  std::uint16_t detail1 = 0;
  std::uint16_t detail2 = 0;
};
struct UmlPackage6 {
  UmlHeader hdr;
  char file_name[34] = {};
  std::uint32_t remaining = 0;
  std::uint32_t chunk_size = 0;
};
struct UmlPackage7 {
  UmlHeader hdr;
  char data[202] = {};
};
struct UmlPackage10 {
  UmlHeader hdr;
  char text[128] = {};
};
struct UmlPackage11 {
  UmlHeader hdr;
  char text1[80] = {};
  char text2[80] = {};
  char text3[128] = {};
};

// Record size of a package kind, 0 for an unknown kind.
std::size_t uml_package_size(int kind);

}  // namespace netd

// Formats a field list, each value followed by `separator`. An unknown type
// code gives nothing and the walk goes on. No text only when memory runs out.
std::optional<std::string> UMLFormatFieldList(const netd::UMLField* list, char separator);

// Copies the package (a record of the kind's layout) and formats its fields
// with the separator '|'. No text for an unknown kind or when memory runs out.
std::optional<std::string> UMLFormatPackage(const void* package, int kind);

namespace netd {

constexpr char kReplySeparator = '|';

// "1|0|0|0|0.000000|"
std::string plain_success_reply();
// "0|<code>|0|0|0.000000|"
std::string error_reply(int code);

}  // namespace netd
