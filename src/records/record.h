#pragma once
// Declaring a record. A record is a plain struct plus ONE declaration function beside it (same
// namespace, found by argument-dependent lookup) that lists its fields in order. From that list
// come all four operations: read_text, read_value, write_text / append_text and to_value.
//
//   struct FileRequest {
//     std::string name;
//     bool combined = false;               // a defaulted field's default is its initializer...
//     bool animated = false;
//     std::optional<std::string> note;
//   };
//   inline auto record_declaration(const FileRequest*) {
//     using namespace velmora::records::declare;
//     using R = FileRequest;
//     return record<R>("FileRequest",       // error texts say "struct FileRequest"
//                      required("name", &R::name),
//                      defaulted("combined", &R::combined),
//                      defaulted("animated", &R::animated, false),   // ...or given here
//                      optional_omitted("note", &R::note));
//   }
//
// Presence kinds (optional kinds need a std::optional member):
//   required(key, m)            must occur; null is a type error unless the type takes null
//   optional(key, m)            absent or null -> no value; written as null
//   optional_omitted(key, m)    absent or null -> no value; left out when written
//   defaulted(key, m[, v])      absent -> default; null is a type error
//   optional_defaulted(key, m)  optional, and the array form may also end before it;
//                               optional_defaulted_omitted(key, m) leaves it out when writing
//   flattened(m)                the fields of the nested record m stand at this level
//                               (the record then takes the object form only)
// A record whose error texts are not "struct <Name>" passes the words after "struct ", e.g.
// record<R>("variant ExportRequest::Prop", ...).
//
// Enumerations written as text: declare their names, in the order of the enumerators (0..N-1):
//   enum class ExportFormat { glb, gltf };
//   constexpr std::array<std::string_view, 2> text_enum_names(ExportFormat) { return {"glb", "gltf"}; }
//
// A record chosen by a tag key holds a std::variant of records:
//   struct Entry { std::variant<ModelEntry, PropEntry> entry; };
//   inline auto record_declaration(const Entry*) {
//     using namespace velmora::records::declare;
//     return tagged<Entry>("ExportRequest", "kind", &Entry::entry, {"model", "prop"});
//   }
// Each alternative is a declared record (record<R>("variant ExportRequest::Model", ...); one with
// no fields for a tag alone), its fields standing beside the tag; see plan_entry.h.
//
// Field types: std::string, bool, all integer widths, float, double, std::optional<X>,
// std::vector<X>, std::array<X, N>, std::map<std::string, X>, std::map<std::uint32_t or
// std::uint64_t, X>, nested records, text enumerations, nlohmann::json (held unchanged; a struct
// with such a member needs the full nlohmann header where it is defined).
//
// This header stays light so that record headers can include it (no full nlohmann header). The
// operations are defined in "records/record_io.h". Either include that in the .cpp files that read
// or write, or emit a record's operations once in its own .cpp so that callers need only the
// record's header:
//   // file_request.cpp
//   #include "records/record_io.h"
//   VELMORA_RECORD_IO(velmora::records::FileRequest);
// Then: Result<FileRequest> r = read_value<FileRequest>(argument);
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "platform/result.h"

namespace velmora::records {

enum class Presence : std::uint8_t {
  required,
  optional,
  optional_omitted,
  defaulted,
  optional_defaulted,
  optional_defaulted_omitted,
};

template <class R, class M>
struct FieldDecl {
  std::string_view key;
  M R::*member;
  Presence presence;
  std::optional<M> fallback;  // the default of defaulted(key, m, v)
};

template <class R, class M>
struct FlattenDecl {
  M R::*member;
};

template <class R, class... F>
struct RecordDecl {
  std::string_view name;
  std::tuple<F...> fields;
};

template <class R, class V, std::size_t N>
struct TaggedDecl {
  std::string_view name;
  std::string_view tag;
  V R::*member;
  std::array<std::string_view, N> tags;
};

namespace declare {

template <class R, class M>
FieldDecl<R, M> required(std::string_view key, M R::*m) {
  return {key, m, Presence::required, std::nullopt};
}
template <class R, class M>
FieldDecl<R, M> optional(std::string_view key, M R::*m) {
  return {key, m, Presence::optional, std::nullopt};
}
template <class R, class M>
FieldDecl<R, M> optional_omitted(std::string_view key, M R::*m) {
  return {key, m, Presence::optional_omitted, std::nullopt};
}
template <class R, class M>
FieldDecl<R, M> defaulted(std::string_view key, M R::*m) {
  return {key, m, Presence::defaulted, std::nullopt};
}
template <class R, class M, class V>
FieldDecl<R, M> defaulted(std::string_view key, M R::*m, V&& value) {
  return {key, m, Presence::defaulted, M(std::forward<V>(value))};
}
template <class R, class M>
FieldDecl<R, M> optional_defaulted(std::string_view key, M R::*m) {
  return {key, m, Presence::optional_defaulted, std::nullopt};
}
template <class R, class M>
FieldDecl<R, M> optional_defaulted_omitted(std::string_view key, M R::*m) {
  return {key, m, Presence::optional_defaulted_omitted, std::nullopt};
}
template <class R, class M>
FlattenDecl<R, M> flattened(M R::*m) {
  return {m};
}

template <class R, class... F>
RecordDecl<R, F...> record(std::string_view name, F... fields) {
  return {name, std::tuple<F...>(std::move(fields)...)};
}

template <class R, class... A>
TaggedDecl<R, std::variant<A...>, sizeof...(A)> tagged(std::string_view name, std::string_view tag,
                                                       std::variant<A...> R::*member,
                                                       const std::string_view (&tags)[sizeof...(A)]) {
  TaggedDecl<R, std::variant<A...>, sizeof...(A)> decl{name, tag, member, {}};
  for (std::size_t i = 0; i < sizeof...(A); ++i) decl.tags[i] = tags[i];
  return decl;
}

}  // namespace declare

// The four operations (defined in records/record_io.h).
template <class T>
Result<T> read_text(std::string_view text);
template <class T>
Result<T> read_value(const nlohmann::json& value);
template <class T>
Result<std::string> write_text(const T& record);
template <class T>
Status append_text(std::string& out, const T& record);
template <class T>
Result<nlohmann::json> to_value(const T& record);

}  // namespace velmora::records
