#pragma once
// TypeScript types of the records' JSON forms, for the page's generated command contract. Each
// declared record becomes one exported interface named after its declared name (a tag-chosen
// record a union type); every other type is written inline.
//
// Where a field may be absent or null, what the back end reads and what it writes differ: the page
// writes arguments (the reading rules: a defaulted field may be left out) and reads answers (the
// writing rules: a defaulted field is always there). A record met in both directions takes the
// written form, which the reading rules also accept.
#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "records/record_io.h"

namespace velmora::records::typescript {

enum class Direction { read, written };

// The interface name of a declared name: "variant ExportRequest::Model" -> "ExportRequestModel".
std::string interface_name(std::string_view declared);

// One property's text, e.g. "key?: string | null". `value` is the field's type; for the optional
// kinds that of the value inside the std::optional.
std::string property(std::string_view key, Presence presence, const std::string& value, Direction direction);

// A JSON text of a string, for literal types and names that must be quoted.
std::string quoted(std::string_view text);
// A key as a property name: quoted unless it is a plain name.
std::string member_name(std::string_view key);

class Declarations {
 public:
  // The type of T's JSON form; the declared records met on the way are collected.
  template <class T>
  std::string type(Direction direction);

  // Every collected declaration, in name order, each followed by an empty line.
  std::string text() const;

  // Interface names given to two different records (the contract would be ambiguous).
  const std::vector<std::string>& clashes() const { return clashes_; }

 private:
  struct Declaration {
    std::type_index record;
    std::string read;  // empty until met in that direction
    std::string written;
  };

  template <class T>
  std::string record(Direction direction);
  template <class D>
  std::string declaration(const std::string& name, const D& decl, Direction direction);
  template <class R, class M>
  std::string field(const FieldDecl<R, M>& f, Direction direction);

  std::map<std::string, Declaration> declarations_;
  std::vector<std::string> clashes_;
};

// ---- templates -------------------------------------------------------------------------------

template <class R, class M>
M member_type(M R::*);  // only named in decltype

template <class T>
std::string Declarations::type(Direction direction) {
  using namespace detail;
  if constexpr (is_optional<T>::value) {
    return type<typename T::value_type>(direction) + " | null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::is_same_v<T, json>) {
    return "unknown";
  } else if constexpr (is_vector<T>::value) {
    std::string item = type<typename T::value_type>(direction);
    return (item.find(" | ") == std::string::npos ? item : "(" + item + ")") + "[]";
  } else if constexpr (is_std_array<T>::value) {
    std::string item = type<typename T::value_type>(direction), out = "[";
    for (std::size_t i = 0; i < std::tuple_size_v<T>; ++i) out += (i ? ", " : "") + item;
    return out + "]";
  } else if constexpr (is_map<T>::value) {
    // Numeric keys too are texts in JSON.
    return "{ [key: string]: " + type<typename T::mapped_type>(direction) + " }";
  } else if constexpr (TextEnum<T>) {
    std::string out;
    for (auto name : text_enum_names(T{})) out += (out.empty() ? "" : " | ") + quoted(name);
    return out;
  } else if constexpr (Declared<T>) {
    return record<T>(direction);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON form");
  }
}

template <class T>
std::string Declarations::record(Direction direction) {
  const auto& decl = detail::decl_of<T>();
  std::string name = interface_name(decl.name);
  Declaration& declared = declarations_.try_emplace(name, Declaration{typeid(T), {}, {}}).first->second;
  if (declared.record != typeid(T)) {
    if (std::find(clashes_.begin(), clashes_.end(), name) == clashes_.end()) clashes_.push_back(name);
    return name;
  }
  std::string& text = direction == Direction::read ? declared.read : declared.written;
  if (text.empty()) {
    text = " ";  // met: a record that holds itself stops here
    text = declaration(name, decl, direction);
  }
  return name;
}

template <class D>
std::string Declarations::declaration(const std::string& name, const D& decl, Direction direction) {
  using namespace detail;
  if constexpr (is_tagged_decl<D>::value) {
    using Variant = decltype(member_type(decl.member));
    std::string out = "export type " + name + " =";
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((out += "\n  | ({ " + member_name(decl.tag) + ": " + quoted(decl.tags[I]) + " } & " +
               type<std::variant_alternative_t<I, Variant>>(direction) + ")"),
       ...);
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
    return out + ";\n";
  } else {
    std::string bases, body;
    for_each_field(decl.fields, [&](const auto& f) {
      using F = std::remove_cvref_t<decltype(f)>;
      if constexpr (is_flatten_decl<F>::value) {
        using M = decltype(member_type(f.member));
        bases += (bases.empty() ? " extends " : ", ") + type<M>(direction);
      } else {
        body += "  " + field(f, direction) + ";\n";
      }
    });
    return "export interface " + name + bases + " {" + (body.empty() ? "}\n" : "\n" + body + "}\n");
  }
}

template <class R, class M>
std::string Declarations::field(const FieldDecl<R, M>& f, Direction direction) {
  if constexpr (detail::is_optional<M>::value) {
    if (f.presence != Presence::required && f.presence != Presence::defaulted)
      return property(f.key, f.presence, type<typename M::value_type>(direction), direction);
  }
  return property(f.key, f.presence, type<M>(direction), direction);
}

}  // namespace velmora::records::typescript
