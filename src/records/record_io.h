/*
 * Turns declared records into JSON and back in four ways. read_text_value parses text through
 * text::Reader in one pass. read_json_value walks an nlohmann::json value. write_value appends
 * compact text, and to_json_value builds a value. The object-form and array-form rules live once,
 * in read_members and read_elements, and run over interchangeable sources that each supply next,
 * read, fail and related steps. Members that a record cannot place at once, those of a flattened
 * part or those beside a tag, are first buffered as key and value locations and then read again as
 * a record. Each type's declaration is built once by decl_of and shared by every operation.
 */
#pragma once
// Reading and writing declared records (see record.h for how to declare one). Include this only
// in .cpp files that do record I/O: it pulls in the full nlohmann header and the templates.
//
// Three readers share one set of rules: from text in one pass (errors carry the position), from
// an in-memory value (no position), and from buffered members (records with a flattened part and
// tag-chosen records), which are taken from the text or value first and then read as a record.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json.h"
#include "records/json_text.h"
#include "records/record.h"

namespace velmora::records::detail {

using json = nlohmann::json;
using text::Reader;

// ---- what a type is --------------------------------------------------------------------------

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
// These traits tell the four declaration kinds apart, so that the rules can branch on them at
// compile time instead of at run time.
template <class T>
struct is_field_decl : std::false_type {};
template <class R, class M>
struct is_field_decl<FieldDecl<R, M>> : std::true_type {};
template <class T>
struct is_flatten_decl : std::false_type {};
template <class R, class M>
struct is_flatten_decl<FlattenDecl<R, M>> : std::true_type {};
template <class T>
struct is_record_decl : std::false_type {};
template <class R, class... F>
struct is_record_decl<RecordDecl<R, F...>> : std::true_type {};
template <class T>
struct is_tagged_decl : std::false_type {};
template <class R, class V, std::size_t N>
struct is_tagged_decl<TaggedDecl<R, V, N>> : std::true_type {};

// A type counts as a record when an unqualified call record_declaration(const T*) resolves. The
// null pointer only selects the overload, and argument-dependent lookup finds the function beside
// the struct.
template <class T>
concept Declared = requires {
  record_declaration(static_cast<const T*>(nullptr));
};
// Needs text_enum_names to be callable for the enumeration. Position i in the returned names is
// the text of enumerator value i.
template <class T>
concept TextEnum = std::is_enum_v<T> && requires(T t) {
  text_enum_names(t);
};
// bool is left out so that it takes its own true/false branch instead of the number rules.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class T>
const auto& decl_of() {
  // The declaration is built once per type, on first use, as a function-local static. Every later
  // read or write reuses it, and the returned reference stays valid for the rest of the program.
  static const auto decl = record_declaration(static_cast<const T*>(nullptr));
  return decl;
}
// The declaration's type, used for compile-time checks such as has_flatten and is_tagged_decl.
template <class T>
using decl_t = std::remove_cvref_t<decltype(decl_of<T>())>;

template <class D>
constexpr bool has_flatten() {
  // A record has a flattened part when any entry of its field list is a FlattenDecl. Tagged
  // declarations never count as having one.
  if constexpr (is_record_decl<D>::value)
    return []<class R, class... F>(std::type_identity<RecordDecl<R, F...>>) {
      return (is_flatten_decl<F>::value || ...);
    }(std::type_identity<D>{});
  else
    return false;
}

template <class D>
constexpr std::size_t field_count() {
  // Flattened entries are counted too, so indices built on this count match tuple positions and
  // not only keyed fields.
  return std::tuple_size_v<decltype(D::fields)>;
}

// ---- helpers over the field tuple -----------------------------------------------------------

template <class Tuple, class F>
void for_each_field(const Tuple& t, F&& f) {
  // Calls f on each entry in declaration order. The comma fold guarantees left-to-right
  // evaluation.
  std::apply([&](const auto&... x) { (f(x), ...); }, t);
}

// Calls f(field) for the field at runtime index i; false when f fails.
template <class Tuple, class F>
bool visit_field(const Tuple& t, std::size_t i, F&& f) {
  // The fold over || stops at the first compile-time index equal to i, so f runs at most once.
  // When i is past the last entry nothing matches, and false comes back without calling f.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((i == I ? (ok = f(std::get<I>(t)), true) : false) || ...);
    return ok;
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class D>
int field_index(const D& d, std::string_view key) {
  // Linear scan that returns the tuple position of the first keyed field with this key, or -1.
  // Flattened entries still advance i, so for fields (a, flattened, b) the key of b yields 2. That
  // is the same slot read_members uses in its seen array.
  int found = -1, i = 0;
  for_each_field(d.fields, [&](const auto& f) {
    if constexpr (is_field_decl<std::remove_cvref_t<decltype(f)>>::value)
      if (found < 0 && f.key == key) found = i;
    ++i;
  });
  return found;
}

// The kinds whose field may be missing from the end of an array-form record.
inline bool is_defaulted(Presence p) {
  return p == Presence::defaulted || p == Presence::optional_defaulted || p == Presence::optional_defaulted_omitted;
}
// The kinds whose empty optional is left out entirely when writing, instead of being written as
// null.
inline bool is_omitted(Presence p) {
  return p == Presence::optional_omitted || p == Presence::optional_defaulted_omitted;
}

// ---- error texts ------------------------------------------------------------------------------

std::string describe_value(const json& v);
std::string unknown_variant(std::string_view found, const std::string_view* names, std::size_t count);
std::string length_text(std::string_view name, std::size_t fields);
std::string in_sequence_text(std::size_t count);
// Decimal digits of an unsigned integer key; false when the key is anything else.
bool parse_key_digits(std::string_view key, std::uint64_t& value);
inline constexpr std::string_view numeric_key_error = "invalid value: expected key to be a number in quotes";

template <class T>
std::string expecting() {
  if constexpr (is_optional<T>::value)
    return expecting<typename T::value_type>();
  else if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (Integer<T>)
    return (std::is_signed_v<T> ? "i" : "u") + std::to_string(8 * sizeof(T));
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (is_vector<T>::value)
    return "a sequence";
  else if constexpr (is_std_array<T>::value)
    return "an array of length " + std::to_string(std::tuple_size_v<T>);
  else if constexpr (is_map<T>::value)
    return "a map";
  else if constexpr (TextEnum<T>)
    return "string or map";
  else if constexpr (std::is_same_v<T, json>)
    return "any valid JSON value";
  else if constexpr (Declared<T>) {
    using D = decl_t<T>;
    // Both record kinds describe themselves with the name given in their declaration, so a tagged
    // record named "ExportRequest" reads "internally tagged enum ExportRequest".
    if constexpr (is_tagged_decl<D>::value)
      return "internally tagged enum " + std::string(decl_of<T>().name);
    else
      return "struct " + std::string(decl_of<T>().name);
  } else
    static_assert(sizeof(T) == 0, "type cannot be read or written as JSON");
}

// Converts a parsed number into integer T. A floating number is a type error and an out-of-range
// value is a value error; out is written only on success. For std::uint8_t, 300 is unsigned_int
// and exceeds 255, so it fails with "invalid value: ..., expected u8". -1 is negative_int, and an
// unsigned T rejects every negative.
template <class T>
bool int_from_number(const text::Number& n, T& out, std::string& error) {
  using text::Number;
  if (n.kind == Number::Kind::floating) {
    error = "invalid type: " + text::describe(n) + ", expected " + expecting<T>();
    return false;
  }
  bool in_range;
  if (n.kind == Number::Kind::unsigned_int) {
    // For a non-negative value only the maximum can be crossed, because every integer type's range
    // includes zero.
    in_range = n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (in_range) out = static_cast<T>(n.u);
  } else {
    if constexpr (std::is_signed_v<T>) {
      // negative_int values are below zero, so for them only the minimum can be crossed.
      in_range = n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
      if (in_range) out = static_cast<T>(n.i);
    } else {
      in_range = false;
    }
  }
  if (!in_range) error = "invalid value: " + text::describe(n) + ", expected " + expecting<T>();
  return in_range;
}

// Widens any of the three number kinds to double. Integers beyond 2^53 may lose precision here.
inline double double_of(const text::Number& n) {
  switch (n.kind) {
    case text::Number::Kind::unsigned_int:
      return static_cast<double>(n.u);
    case text::Number::Kind::negative_int:
      return static_cast<double>(n.i);
    case text::Number::Kind::floating:
      break;
  }
  return n.f;
}

// Maps nlohmann's three number types onto text::Number, so that both readers share int_from_number
// and double_of. Returns false for every non-number, which the callers report as a type error.
inline bool number_of(const json& v, text::Number& n) {
  switch (v.type()) {
    case json::value_t::number_unsigned:
      n.kind = text::Number::Kind::unsigned_int;
      n.u = v.get_ref<const json::number_unsigned_t&>();
      return true;
    case json::value_t::number_integer: {
      auto i = v.get_ref<const json::number_integer_t&>();
      // A non-negative signed value is recorded as unsigned_int, the kind the text reader gives.
      // Range checks and error texts therefore agree between the two readers.
      if (i >= 0) {
        n.kind = text::Number::Kind::unsigned_int;
        n.u = static_cast<std::uint64_t>(i);
      } else {
        n.kind = text::Number::Kind::negative_int;
        n.i = i;
      }
      return true;
    }
    case json::value_t::number_float:
      n.kind = text::Number::Kind::floating;
      n.f = v.get_ref<const json::number_float_t&>();
      return true;
    default:
      return false;
  }
}

template <class E>
bool enum_from_name(std::string_view name, E& out, std::string& error) {
  // Matches by exact text, and the position in the names array is the enumerator value. With
  // {"glb", "gltf"}, the name "gltf" gives ExportFormat value 1.
  constexpr auto names = text_enum_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) {
      out = static_cast<E>(i);
      return true;
    }
  // An unknown name is reported together with the list of accepted names.
  error = unknown_variant(name, names.data(), names.size());
  return false;
}

// ---- readers: declarations (mutually recursive) ------------------------------------------------

struct ValueCtx {
  // Holds the error of a value read. fail stores the text and returns false, so callers can write
  // `return c.fail(...)` and stop at once.
  std::string error;
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }
  bool fail_type(const json& v, std::string_view expected) {
    return fail("invalid type: " + describe_value(v) + ", expected " + std::string(expected));
  }
};

// Declared ahead because records, containers and optionals recurse into one another through these
// two readers.
template <class T>
bool read_text_value(Reader& r, T& out);
template <class T>
bool read_json_value(ValueCtx& c, const json& v, T& out);

// ---- member and element sources ----------------------------------------------------------------
// The object-form and array-form rules are written once over these sources.

using TextBuffer = std::vector<std::pair<std::string, const char*>>;  // key, start of value
using ValueBuffer = std::vector<std::pair<std::string_view, const json*>>;

// Replays members captured from text. Each item holds a key and a pointer to the start of its
// value in the original text, and read seeks the reader there before parsing. Skipping and
// capturing cost nothing, because the values stay in the text.
struct BufferedTextMembers {
  Reader& r;
  const TextBuffer& items;
  std::size_t i = 0;
  const char* current = nullptr;
  using Buffer = TextBuffer;

  // Never fails; has becomes false after the last captured item.
  bool next(bool& has, std::string_view& key) {
    has = i < items.size();
    if (has) {
      key = items[i].first;
      current = items[i].second;
      ++i;
    }
    return true;
  }
  template <class T>
  bool read(T& v) {
    r.seek(current);
    return read_text_value(r, v);
  }
  bool skip() { return true; }
  // Captures again for a flattened record nested inside a flattened part, keeping the same text
  // position.
  bool capture(Buffer& b, std::string_view key) {
    b.emplace_back(std::string(key), current);
    return true;
  }
  bool fail(const std::string& m) { return r.fail_consumed(m); }
  template <class Fn>
  bool with_buffered(Buffer& b, Fn&& fn) {
    BufferedTextMembers sub{r, b};
    return fn(sub);
  }
};

// Reads the members of an object directly from text, after the caller has entered its opening
// brace; next reports no more members at the closing brace. A key is parsed in next, and the colon
// is left for read, skip or capture to consume.
struct TextMembers {
  explicit TextMembers(Reader& reader) : r(reader) {}
  Reader& r;
  bool first = true;
  std::string scratch;
  using Buffer = TextBuffer;

  bool next(bool& has, std::string_view& key) {
    if (!r.object_next(first, has)) return false;
    // A key is parsed only when a member exists.
    return !has || r.parse_key(key, scratch);
  }
  template <class T>
  bool read(T& v) {
    return r.expect_colon() && read_text_value(r, v);
  }
  bool skip() { return r.expect_colon() && r.skip_value(); }
  bool capture(Buffer& b, std::string_view key) {
    if (!r.expect_colon()) return false;
    r.peek();
    // The cursor after peek is recorded as the value's start, which BufferedTextMembers later
    // seeks back to. The value is then skipped so the object scan can go on.
    b.emplace_back(std::string(key), r.cursor());
    return r.skip_value();
  }
  bool fail(const std::string& m) { return r.fail_consumed(m); }
  // Buffered members are read after the closing brace; their errors are reported there.
  template <class Fn>
  bool with_buffered(Buffer& b, Fn&& fn) {
    // Remembers where the object ended and sets a position override, so errors from buffered
    // values are reported at that point and not inside the earlier text. An override already set
    // by an outer level is kept, so nested levels all report at the outermost end. Afterwards the
    // cursor returns to the saved end and the override is restored, so the caller continues past
    // the closing brace.
    const char* saved = r.cursor();
    const char* old_override = r.position_override();
    if (old_override == nullptr) r.set_position_override(saved);
    BufferedTextMembers sub{r, b};
    bool ok = fn(sub);
    r.seek(saved);
    r.set_position_override(old_override);
    return ok;
  }
};

// The same replay for in-memory values. The items point into the source json, so that value must
// outlive the read.
struct BufferedValueMembers {
  ValueCtx& c;
  const ValueBuffer& items;
  std::size_t i = 0;
  const json* current = nullptr;
  using Buffer = ValueBuffer;

  bool next(bool& has, std::string_view& key) {
    has = i < items.size();
    if (has) {
      key = items[i].first;
      current = items[i].second;
      ++i;
    }
    return true;
  }
  template <class T>
  bool read(T& v) {
    return read_json_value(c, *current, v);
  }
  bool skip() { return true; }
  bool capture(Buffer& b, std::string_view key) {
    b.emplace_back(key, current);
    return true;
  }
  bool fail(const std::string& m) { return c.fail(m); }
  template <class Fn>
  bool with_buffered(Buffer& b, Fn&& fn) {
    BufferedValueMembers sub{c, b};
    return fn(sub);
  }
};

// Walks json::object_t in its own iteration order. Keys in that map are unique, so the
// duplicate-field check in read_members can only trigger for text.
struct ValueMembers {
  ValueCtx& c;
  json::object_t::const_iterator it, end;
  const json* current = nullptr;
  using Buffer = ValueBuffer;

  bool next(bool& has, std::string_view& key) {
    has = it != end;
    if (has) {
      key = it->first;
      current = &it->second;
      ++it;
    }
    return true;
  }
  template <class T>
  bool read(T& v) {
    return read_json_value(c, *current, v);
  }
  bool skip() { return true; }
  bool capture(Buffer& b, std::string_view key) {
    b.emplace_back(key, current);
    return true;
  }
  bool fail(const std::string& m) { return c.fail(m); }
  template <class Fn>
  bool with_buffered(Buffer& b, Fn&& fn) {
    BufferedValueMembers sub{c, b};
    return fn(sub);
  }
};

// Reads array elements in place, after the caller has entered the opening bracket.
struct TextElements {
  Reader& r;
  bool first = true;
  bool next(bool& has) { return r.array_next(first, has); }
  template <class T>
  bool read(T& v) {
    return read_text_value(r, v);
  }
  bool fail(const std::string& m) { return r.fail_consumed(m); }
  // More elements than fields: "trailing characters" / "trailing comma".
  bool end() { return r.array_end(); }
};

// next does not advance; read takes items[i] and then advances, so next must come before each
// read. end fails when elements remain after the last field.
struct ValueElements {
  ValueCtx& c;
  const json::array_t& items;
  std::size_t i = 0;
  bool next(bool& has) {
    has = i < items.size();
    return true;
  }
  template <class T>
  bool read(T& v) {
    return read_json_value(c, items[i++], v);
  }
  bool fail(const std::string& m) { return c.fail(m); }
  bool end() {
    if (i == items.size()) return true;
    return c.fail("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array");
  }
};

// Elements after a tag, taken from text or from a value.
template <class Item>
struct BufferedElements {
  // With Item as const char*, the items are value starts in the text and are read through r. With
  // const json*, they are pointers into a value and are read through c. Only the pointer that
  // matches Item is used. Example: a tag followed by 3 elements for a 2-field alternative leaves i
  // at 2, and end fails with "invalid length 3, expected ...".
  Reader* r;
  ValueCtx* c;
  const std::vector<Item>& items;
  std::size_t i = 0;
  bool next(bool& has) {
    has = i < items.size();
    return true;
  }
  template <class T>
  bool read(T& v) {
    if constexpr (std::is_same_v<Item, const char*>) {
      r->seek(items[i++]);
      return read_text_value(*r, v);
    } else {
      return read_json_value(*c, *items[i++], v);
    }
  }
  bool fail(const std::string& m) {
    if constexpr (std::is_same_v<Item, const char*>)
      return r->fail_consumed(m);
    else
      return c->fail(m);
  }
  bool end() {
    if (i == items.size()) return true;
    return fail("invalid length " + std::to_string(items.size()) + ", expected " + in_sequence_text(i));
  }
};

// ---- the record rules -------------------------------------------------------------------------

template <class R, class D, class Src>
bool read_members(Src& src, R& out, const D& d) {
  // The object-form rule over any member source. Each key is matched to a keyed field and read at
  // most once. Unknown keys are skipped, or buffered when there is a flattened part. Then missing
  // fields are checked and defaults applied, and last, the flattened parts are read from the
  // buffer.
  constexpr std::size_t n = field_count<D>();
  // Holds one flag per tuple position. It is sized at least 1, so a record with no fields still
  // gets a usable array.
  std::array<bool, n == 0 ? 1 : n> seen{};
  typename Src::Buffer rest;
  std::string_view key;
  for (;;) {
    bool has = false;
    if (!src.next(has, key)) return false;
    if (!has) break;
    // idx is a tuple position; -1 means that no keyed field at this level has the key.
    int idx = field_index(d, key);
    if (idx < 0) {
      bool ok;
      // With a flattened part, an unknown key may belong to it, so it is kept; otherwise the value
      // is passed over.
      if constexpr (has_flatten<D>())
        ok = src.capture(rest, key);
      else
        ok = src.skip();
      if (!ok) return false;
      continue;
    }
    // A key seen twice fails even when both values are valid.
    if (seen[static_cast<std::size_t>(idx)]) return src.fail("duplicate field `" + std::string(key) + "`");
    seen[static_cast<std::size_t>(idx)] = true;
    // idx always names a FieldDecl here, because field_index matches only those; the else branch
    // exists only so that every entry type compiles.
    bool ok = visit_field(d.fields, static_cast<std::size_t>(idx), [&](const auto& f) {
      if constexpr (is_field_decl<std::remove_cvref_t<decltype(f)>>::value)
        return src.read(out.*(f.member));
      else
        return false;
    });
    if (!ok) return false;
  }
  // After the closing brace: the first missing required field in declaration order fails.
  bool ok = true;
  std::size_t i = 0;
  for_each_field(d.fields, [&](const auto& f) {
    if constexpr (is_field_decl<std::remove_cvref_t<decltype(f)>>::value) {
      // Runs only while ok, so only the first missing required field in declaration order is
      // reported. A defaulted field given no value keeps what the record already held. When the
      // record was read into a fresh T{}, that is its initializer.
      if (ok && !seen[i]) {
        if (f.presence == Presence::required)
          ok = src.fail("missing field `" + std::string(f.key) + "`");
        else if (f.fallback)
          out.*(f.member) = *f.fallback;
      }
    }
    ++i;
  });
  if (!ok) return false;
  // Each flattened part reads the whole buffer from its start, so with two flattened parts, each
  // is offered every unplaced key.
  if constexpr (has_flatten<D>()) {
    for_each_field(d.fields, [&](const auto& f) {
      if constexpr (is_flatten_decl<std::remove_cvref_t<decltype(f)>>::value) {
        using M = std::remove_cvref_t<decltype(out.*(f.member))>;
        if (ok)
          ok = src.with_buffered(rest, [&](auto& sub) { return read_members(sub, out.*(f.member), decl_of<M>()); });
      }
    });
  }
  return ok;
}

template <class R, class D, class Src>
bool read_elements(Src& src, R& out, const D& d) {
  // The array-form rule: element i fills field i, in declaration order.
  constexpr std::size_t n = field_count<D>();
  for (std::size_t i = 0; i < n; ++i) {
    bool has = false;
    if (!src.next(has)) return false;
    // Example with record.h's FileRequest (name, combined, animated, note): ["a", true] gives
    // animated its fallback false. note is optional_omitted, which is not a defaulted kind, so the
    // read fails at j = 3 with "invalid length 3, expected ...".
    if (!has) {
      // The array ended early: defaulted fields take their defaults, any other field fails.
      for (std::size_t j = i; j < n; ++j) {
        bool fine = visit_field(d.fields, j, [&](const auto& f) {
          if constexpr (is_field_decl<std::remove_cvref_t<decltype(f)>>::value) {
            if (!is_defaulted(f.presence)) return false;
            if (f.fallback) out.*(f.member) = *f.fallback;
            return true;
          } else {
            return false;
          }
        });
        if (!fine) return src.fail("invalid length " + std::to_string(j) + ", expected " + length_text(d.name, n));
      }
      return true;
    }
    bool ok = visit_field(d.fields, i, [&](const auto& f) {
      if constexpr (is_field_decl<std::remove_cvref_t<decltype(f)>>::value)
        return src.read(out.*(f.member));
      else
        return false;
    });
    if (!ok) return false;
  }
  // Every field has been filled, so end fails when the array holds more elements.
  return src.end();
}

template <class V, class Fn>
bool emplace_alternative(V& v, std::size_t which, Fn&& fn) {
  // Constructs alternative `which` in the variant, replacing whatever it held, and fills it with
  // fn. When which is out of range, the variant is untouched and the result is false.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((which == I ? (ok = fn(v.template emplace<I>()), true) : false) || ...);
    return ok;
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class A, class MemberSrc>
bool read_alternative_members(MemberSrc& src, A& alt) {
  return read_members(src, alt, decl_of<A>());
}

template <class A, class ElementSrc>
bool read_alternative_elements(ElementSrc& src, A& alt) {
  using D = decl_t<A>;
  // An alternative with a flattened part has no array form, the same rule that applies to plain
  // records.
  if constexpr (has_flatten<D>())
    return src.fail("invalid type: sequence, expected " + expecting<A>());
  else
    return read_elements(src, alt, decl_of<A>());
}

template <class R, class V, std::size_t N>
bool read_tagged_text(Reader& r, R& out, const TaggedDecl<R, V, N>& d) {
  // Reads a tag-chosen record from text. The object form is {tag: name, fields...}, with the tag
  // at any position; the array form is [name, elements...]. read_tag requires a string that is one
  // of the declared tags and sets which to its index.
  auto read_tag = [&](std::size_t& which) {
    if (r.peek() != '"') return r.fail_invalid_type("variant identifier");
    std::string name;
    if (!r.parse_string(name)) return false;
    for (which = 0; which < N; ++which)
      if (d.tags[which] == name) return true;
    return r.fail_consumed(unknown_variant(name, d.tags.data(), N));
  };
  int c = r.peek();
  std::size_t which = N;
  // Object form: the tag may come after the fields, so every other member is buffered by its
  // value's start and skipped. The alternative is known only after the closing brace.
  if (c == '{') {
    if (!r.enter()) return false;
    TextBuffer members;
    bool first = true, has = false;
    std::string scratch;
    std::string_view key;
    for (;;) {
      if (!r.object_next(first, has)) return false;
      if (!has) break;
      if (!r.parse_key(key, scratch)) return false;
      if (key == d.tag) {
        // which starts at N, so a second tag key finds it already set.
        if (which != N) return r.fail_consumed("duplicate field `" + std::string(d.tag) + "`");
        if (!r.expect_colon() || !read_tag(which)) return false;
        continue;
      }
      if (!r.expect_colon()) return false;
      r.peek();
      members.emplace_back(std::string(key), r.cursor());
      if (!r.skip_value()) return false;
    }
    if (which == N) return r.fail_consumed("missing field `" + std::string(d.tag) + "`");
    // This TextMembers serves only for with_buffered, so errors are reported at the closing brace
    // and the cursor returns there.
    TextMembers outer(r);
    return outer.with_buffered(members, [&](auto& src) {
      return emplace_alternative(out.*(d.member), which, [&](auto& alt) { return read_alternative_members(src, alt); });
    });
  }
  if (c == '[') {
    if (!r.enter()) return false;
    bool first = true, has = false;
    if (!r.array_next(first, has)) return false;
    // Array form: the tag is the first element, so an empty array fails as a missing tag.
    if (!has) return r.fail_consumed("missing field `" + std::string(d.tag) + "`");
    if (!read_tag(which)) return false;
    std::vector<const char*> items;
    for (;;) {
      if (!r.array_next(first, has)) return false;
      if (!has) break;
      r.peek();
      items.push_back(r.cursor());
      if (!r.skip_value()) return false;
    }
    // The same save, override and restore steps as TextMembers::with_buffered. Errors report at
    // the closing bracket, and reading continues after it.
    const char* saved = r.cursor();
    const char* old_override = r.position_override();
    if (old_override == nullptr) r.set_position_override(saved);
    BufferedElements<const char*> src{&r, nullptr, items};
    bool ok =
        emplace_alternative(out.*(d.member), which, [&](auto& alt) { return read_alternative_elements(src, alt); });
    r.seek(saved);
    r.set_position_override(old_override);
    return ok;
  }
  // Any other kind of JSON value is a type error.
  return r.fail_invalid_type("internally tagged enum " + std::string(d.name));
}

template <class R, class V, std::size_t N>
bool read_tagged_json(ValueCtx& c, const json& v, R& out, const TaggedDecl<R, V, N>& d) {
  // The in-memory form of the same rules. object_t keys are unique, so the tag can appear at most
  // once and needs no duplicate check.
  std::size_t which = N;
  auto read_tag = [&](const json& t) {
    if (!t.is_string()) return c.fail_type(t, "variant identifier");
    const auto& name = t.get_ref<const std::string&>();
    for (which = 0; which < N; ++which)
      if (d.tags[which] == name) return true;
    return c.fail(unknown_variant(name, d.tags.data(), N));
  };
  if (v.is_object()) {
    ValueBuffer members;
    for (const auto& [key, value] : v.get_ref<const json::object_t&>()) {
      if (key == d.tag) {
        if (!read_tag(value)) return false;
      } else {
        members.emplace_back(key, &value);
      }
    }
    if (which == N) return c.fail("missing field `" + std::string(d.tag) + "`");
    BufferedValueMembers src{c, members};
    return emplace_alternative(out.*(d.member), which, [&](auto& alt) { return read_alternative_members(src, alt); });
  }
  if (v.is_array()) {
    const auto& items = v.get_ref<const json::array_t&>();
    if (items.empty()) return c.fail("missing field `" + std::string(d.tag) + "`");
    if (!read_tag(items[0])) return false;
    std::vector<const json*> rest;
    // The elements after the tag are held as pointers into v, which outlives this call.
    for (std::size_t i = 1; i < items.size(); ++i) rest.push_back(&items[i]);
    BufferedElements<const json*> src{nullptr, &c, rest};
    return emplace_alternative(out.*(d.member), which, [&](auto& alt) { return read_alternative_elements(src, alt); });
  }
  return c.fail_type(v, "internally tagged enum " + std::string(d.name));
}

// ---- reading one value from text --------------------------------------------------------------

inline bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

template <class T>
bool read_text_value(Reader& r, T& out) {
  // Reads one T at the reader's cursor, choosing the rule by T at compile time. The first
  // character is only peeked, so each branch checks it before anything is consumed.
  int c = r.peek();
  if constexpr (is_optional<T>::value) {
    // null gives an empty optional; anything else constructs the inner value and reads it.
    if (c == 'n') {
      out.reset();
      return r.parse_literal();
    }
    return read_text_value(r, out.emplace());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (c != '"') return r.fail_invalid_type("a string");
    out.clear();
    return r.parse_string(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (c != 't' && c != 'f') return r.fail_invalid_type("a boolean");
    // The first letter decides true or false, and parse_literal then consumes the literal itself.
    out = c == 't';
    return r.parse_literal();
  } else if constexpr (Integer<T>) {
    if (!is_number_start(c)) return r.fail_invalid_type(expecting<T>());
    text::Number n;
    std::string error;
    if (!r.parse_number(n)) return false;
    // A malformed number was already reported by parse_number. A floating value or an out-of-range
    // value is reported here, at the consumed number.
    return int_from_number(n, out, error) || r.fail_consumed(error);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!is_number_start(c)) return r.fail_invalid_type(expecting<T>());
    text::Number n;
    if (!r.parse_number(n)) return false;
    // Integers are accepted for floating fields, for example 3 reads as 3.0.
    out = static_cast<T>(double_of(n));
    return true;
  } else if constexpr (std::is_same_v<T, json>) {
    return r.parse_value(out);
  } else if constexpr (is_vector<T>::value) {
    if (c != '[') return r.fail_invalid_type("a sequence");
    if (!r.enter()) return false;
    out.clear();
    bool first = true, has = false;
    for (;;) {
      if (!r.array_next(first, has)) return false;
      if (!has) return true;
      // Each element is default-constructed in place and then read into.
      if (!read_text_value(r, out.emplace_back())) return false;
    }
  } else if constexpr (is_std_array<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    if (c != '[') return r.fail_invalid_type(expecting<T>());
    if (!r.enter()) return false;
    bool first = true, has = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!r.array_next(first, has)) return false;
      // Too few elements fail here: std::array<float, 3> from [1, 2] fails with "invalid length 2,
      // expected an array of length 3". Too many elements fail in array_end.
      if (!has) return r.fail_consumed("invalid length " + std::to_string(i) + ", expected " + expecting<T>());
      if (!read_text_value(r, out[i])) return false;
    }
    return r.array_end();
  } else if constexpr (is_map<T>::value) {
    using K = typename T::key_type;
    if (c != '{') return r.fail_invalid_type("a map");
    if (!r.enter()) return false;
    out.clear();
    bool first = true, has = false;
    std::string scratch;
    std::string_view key;
    for (;;) {
      if (!r.object_next(first, has)) return false;
      if (!has) return true;
      if (!r.parse_key(key, scratch)) return false;
      typename T::mapped_type* slot;
      if constexpr (std::is_same_v<K, std::string>) {
        slot = &out[std::string(key)];
      } else {
        static_assert(Integer<K> && std::is_unsigned_v<K>, "map keys are text or unsigned integers");
        std::uint64_t digits;
        // Numeric keys arrive as quoted digits, such as "42". The value must then fit K, so "300"
        // fails for std::uint8_t.
        if (!parse_key_digits(key, digits)) return r.fail_consumed(numeric_key_error);
        text::Number n;
        n.u = digits;
        K k{};
        std::string error;
        if (!int_from_number(n, k, error)) return r.fail_consumed(error);
        slot = &out[k];
      }
      *slot = typename T::mapped_type{};  // a repeated key keeps its last value
      if (!r.expect_colon() || !read_text_value(r, *slot)) return false;
    }
  } else if constexpr (TextEnum<T>) {
    std::string error;
    if (c == '"') {
      std::string name;
      if (!r.parse_string(name)) return false;
      return enum_from_name(name, out, error) || r.fail_consumed(error);
    }
    // The other form of an enumerator, an object with one member whose key is the name.
    if (c != '{') return r.fail_invalid_type("string or map");
    // {"name": null}, the other form of a name.
    if (!r.enter()) return false;
    bool first = true, has = false;
    std::string scratch;
    std::string_view key;
    if (!r.object_next(first, has)) return false;
    if (!has) return r.fail_consumed("invalid value: map, expected map with a single key");
    if (!r.parse_key(key, scratch)) return false;
    if (!enum_from_name(key, out, error)) return r.fail_consumed(error);
    if (!r.expect_colon()) return false;
    // The member's value must be null.
    if (r.peek() != 'n') return r.fail_invalid_type("unit");
    if (!r.parse_literal() || !r.object_next(first, has)) return false;
    // A second member fails, reported at the character just peeked.
    if (has) return r.fail_peeked("invalid value: map, expected map with a single key");
    return true;
  } else if constexpr (Declared<T>) {
    const auto& d = decl_of<T>();
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (is_tagged_decl<D>::value) {
      return read_tagged_text(r, out, d);
    } else {
      if (c == '{') {
        if (!r.enter()) return false;
        TextMembers src(r);
        return read_members(src, out, d);
      }
      // The array form is not offered to records with a flattened part, since flattened fields
      // have no fixed positions. Such a record given an array fails as the wrong type.
      if constexpr (!has_flatten<D>()) {
        if (c == '[') {
          if (!r.enter()) return false;
          TextElements src{r};
          return read_elements(src, out, d);
        }
      }
      return r.fail_invalid_type(expecting<T>());
    }
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

// ---- reading one value from an in-memory value ------------------------------------------------

template <class T>
bool read_json_value(ValueCtx& c, const json& v, T& out) {
  // The same rules as read_text_value, applied to an in-memory value. Errors carry no position,
  // only the text stored in c.
  if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return read_json_value(c, v, out.emplace());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return c.fail_type(v, "a string");
    out = v.get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return c.fail_type(v, "a boolean");
    out = v.get_ref<const bool&>();
    return true;
  } else if constexpr (Integer<T>) {
    text::Number n;
    if (!number_of(v, n)) return c.fail_type(v, expecting<T>());
    std::string error;
    return int_from_number(n, out, error) || c.fail(std::move(error));
  } else if constexpr (std::is_floating_point_v<T>) {
    text::Number n;
    if (!number_of(v, n)) return c.fail_type(v, expecting<T>());
    out = static_cast<T>(double_of(n));
    return true;
  } else if constexpr (std::is_same_v<T, json>) {
    out = v;
    return true;
  } else if constexpr (is_vector<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::uint8_t>) {
      // A long byte list read as one binary value (see core/byte_array_json.h).
      if (v.is_binary()) {
        const auto& bytes = v.get_binary();
        out.assign(bytes.begin(), bytes.end());
        return true;
      }
    }
    if (!v.is_array()) return c.fail_type(v, "a sequence");
    const auto& items = v.get_ref<const json::array_t&>();
    out.clear();
    out.reserve(items.size());
    for (const auto& item : items)
      if (!read_json_value(c, item, out.emplace_back())) return false;
    return true;
  } else if constexpr (is_std_array<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    if (!v.is_array()) return c.fail_type(v, expecting<T>());
    const auto& items = v.get_ref<const json::array_t&>();
    for (std::size_t i = 0; i < n; ++i) {
      // Example: std::array<float, 3> from [1, 2] fails at i = 2, and [1, 2, 3, 4] fails after the
      // loop with "invalid length 4".
      if (i == items.size()) return c.fail("invalid length " + std::to_string(i) + ", expected " + expecting<T>());
      if (!read_json_value(c, items[i], out[i])) return false;
    }
    if (items.size() > n)
      return c.fail("invalid length " + std::to_string(items.size()) + ", expected fewer elements in array");
    return true;
  } else if constexpr (is_map<T>::value) {
    using K = typename T::key_type;
    if (!v.is_object()) return c.fail_type(v, "a map");
    out.clear();
    // Keys from object_t are unique, so each slot is read exactly once.
    for (const auto& [key, value] : v.get_ref<const json::object_t&>()) {
      typename T::mapped_type* slot;
      if constexpr (std::is_same_v<K, std::string>) {
        slot = &out[key];
      } else {
        static_assert(Integer<K> && std::is_unsigned_v<K>, "map keys are text or unsigned integers");
        std::uint64_t digits;
        if (!parse_key_digits(key, digits)) return c.fail(std::string(numeric_key_error));
        text::Number n;
        n.u = digits;
        K k{};
        std::string error;
        if (!int_from_number(n, k, error)) return c.fail(std::move(error));
        slot = &out[k];
      }
      if (!read_json_value(c, value, *slot)) return false;
    }
    return true;
  } else if constexpr (TextEnum<T>) {
    std::string error;
    if (v.is_string()) return enum_from_name(v.get_ref<const std::string&>(), out, error) || c.fail(std::move(error));
    if (!v.is_object()) return c.fail_type(v, "string or map");
    const auto& members = v.get_ref<const json::object_t&>();
    // Exactly one member is allowed, so {} and two-member objects are both rejected.
    if (members.size() != 1) return c.fail("invalid value: map, expected map with a single key");
    const auto& [name, value] = *members.begin();
    if (!enum_from_name(name, out, error)) return c.fail(std::move(error));
    if (!value.is_null()) return c.fail_type(value, "unit");
    return true;
  } else if constexpr (Declared<T>) {
    const auto& d = decl_of<T>();
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (is_tagged_decl<D>::value) {
      return read_tagged_json(c, v, out, d);
    } else {
      if (v.is_object()) {
        const auto& members = v.get_ref<const json::object_t&>();
        ValueMembers src{c, members.begin(), members.end()};
        return read_members(src, out, d);
      }
      if constexpr (!has_flatten<D>()) {
        if (v.is_array()) {
          ValueElements src{c, v.get_ref<const json::array_t&>()};
          return read_elements(src, out, d);
        }
      }
      return c.fail_type(v, expecting<T>());
    }
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

// ---- writing text -----------------------------------------------------------------------------
// Each returns false when a text held bytes that are not UTF-8 (written anyway; the caller fails).

template <class T>
bool write_value(std::string& out, const T& v);

template <class R, class D>
bool write_members(std::string& out, const R& rec, const D& d, bool& first) {
  bool valid = true;
  for_each_field(d.fields, [&](const auto& f) {
    if constexpr (is_flatten_decl<std::remove_cvref_t<decltype(f)>>::value) {
      using M = std::remove_cvref_t<decltype(rec.*(f.member))>;
      valid &= write_members(out, rec.*(f.member), decl_of<M>(), first);
    } else {
      const auto& value = rec.*(f.member);
      if constexpr (is_optional<std::remove_cvref_t<decltype(value)>>::value)
        if (!value && is_omitted(f.presence)) return;
      if (!first) out.push_back(',');
      first = false;
      text::append_string(out, f.key);
      out.push_back(':');
      valid &= write_value(out, value);
    }
  });
  return valid;
}

template <class T>
bool write_value(std::string& out, const T& v) {
  // Writes compact text with no spaces, and maps in key order, so two writes of one record give
  // the same bytes.
  if constexpr (is_optional<T>::value) {
    if (v) return write_value(out, *v);
    out += "null";
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text::append_string(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
    return true;
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>)
      text::append_i64(out, v);
    else
      text::append_u64(out, v);
    return true;
  } else if constexpr (std::is_same_v<T, float>) {
    text::append_f32(out, v);
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    text::append_f64(out, v);
    return true;
  } else if constexpr (std::is_same_v<T, json>) {
    return text::append_json_value(out, v);
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    bool valid = true;
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.push_back(',');
      first = false;
      valid &= write_value(out, item);
    }
    out.push_back(']');
    return valid;
  } else if constexpr (is_map<T>::value) {
    bool valid = true;
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : v) {
      if (!first) out.push_back(',');
      first = false;
      if constexpr (std::is_same_v<typename T::key_type, std::string>) {
        valid &= text::append_string(out, key);
      } else {
        // Integer keys are written quoted, which is the form parse_key_digits accepts on reading;
        // key 7 writes "7".
        out.push_back('"');
        text::append_u64(out, key);
        out.push_back('"');
      }
      out.push_back(':');
      valid &= write_value(out, item);
    }
    out.push_back('}');
    return valid;
  } else if constexpr (TextEnum<T>) {
    // The enumerator value indexes the names array; enumerators are numbered 0..N-1 in declaration
    // order.
    constexpr auto names = text_enum_names(T{});
    text::append_string(out, names[static_cast<std::size_t>(v)]);
    return true;
  } else if constexpr (Declared<T>) {
    const auto& d = decl_of<T>();
    using D = std::remove_cvref_t<decltype(d)>;
    bool valid = true;
    out.push_back('{');
    bool first = true;
    // The tag is written first and the alternative's fields follow beside it, which is the object
    // form that read_tagged_text accepts.
    if constexpr (is_tagged_decl<D>::value) {
      const auto& alternative = v.*(d.member);
      text::append_string(out, d.tag);
      out.push_back(':');
      text::append_string(out, d.tags[alternative.index()]);
      first = false;
      std::visit(
          [&](const auto& alt) {
            valid = write_members(out, alt, decl_of<std::remove_cvref_t<decltype(alt)>>(), first);
          },
          alternative);
    } else {
      valid = write_members(out, v, d, first);
    }
    out.push_back('}');
    return valid;
  } else {
    static_assert(sizeof(T) == 0, "type cannot be written as JSON");
  }
}

// ---- converting into an in-memory value -------------------------------------------------------

template <class T>
void to_json_value(const T& v, json& out);

template <class R, class D>
void members_to_json(const R& rec, const D& d, json::object_t& out) {
  // The value-building twin of write_members. Members go into one object_t, so a flattened field
  // with the same key as an outer field replaces it.
  for_each_field(d.fields, [&](const auto& f) {
    if constexpr (is_flatten_decl<std::remove_cvref_t<decltype(f)>>::value) {
      using M = std::remove_cvref_t<decltype(rec.*(f.member))>;
      members_to_json(rec.*(f.member), decl_of<M>(), out);
    } else {
      const auto& value = rec.*(f.member);
      if constexpr (is_optional<std::remove_cvref_t<decltype(value)>>::value)
        if (!value && is_omitted(f.presence)) return;
      // Indexing creates the member as null, and to_json_value then fills it.
      to_json_value(value, out[std::string(f.key)]);
    }
  });
}

template <class T>
void to_json_value(const T& v, json& out) {
  if constexpr (is_optional<T>::value) {
    if (v)
      to_json_value(*v, out);
    else
      out = nullptr;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    out = v;
  } else if constexpr (Integer<T>) {
    // Like the text reader: integers >= 0 are unsigned numbers.
    if constexpr (std::is_signed_v<T>) {
      if (v >= 0)
        out = static_cast<std::uint64_t>(v);
      else
        out = static_cast<std::int64_t>(v);
    } else {
      out = static_cast<std::uint64_t>(v);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    // Non-finite values become null, because JSON has no number for infinity or NaN.
    if (std::isfinite(v))
      out = static_cast<double>(v);
    else
      out = nullptr;
  } else if constexpr (std::is_same_v<T, json>) {
    out = v;
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    out = json::array();
    auto& items = *out.get_ptr<json::array_t*>();
    items.reserve(v.size());
    for (const auto& item : v) to_json_value(item, items.emplace_back());
  } else if constexpr (is_map<T>::value) {
    out = json::object();
    auto& members = *out.get_ptr<json::object_t*>();
    for (const auto& [key, item] : v) {
      if constexpr (std::is_same_v<typename T::key_type, std::string>)
        to_json_value(item, members[key]);
      else
        to_json_value(item, members[std::to_string(key)]);
    }
  } else if constexpr (TextEnum<T>) {
    constexpr auto names = text_enum_names(T{});
    out = std::string(names[static_cast<std::size_t>(v)]);
  } else if constexpr (Declared<T>) {
    const auto& d = decl_of<T>();
    using D = std::remove_cvref_t<decltype(d)>;
    out = json::object();
    auto& members = *out.get_ptr<json::object_t*>();
    if constexpr (is_tagged_decl<D>::value) {
      const auto& alternative = v.*(d.member);
      members[std::string(d.tag)] = std::string(d.tags[alternative.index()]);
      std::visit([&](const auto& alt) { members_to_json(alt, decl_of<std::remove_cvref_t<decltype(alt)>>(), members); },
                 alternative);
    } else {
      members_to_json(v, d, members);
    }
  } else {
    static_assert(sizeof(T) == 0, "type cannot be converted to JSON");
  }
}

}  // namespace velmora::records::detail

namespace velmora::records {

template <class T>
Result<T> read_text(std::string_view text) {
  // Parses the whole text into a value-initialized T. document_end then requires that nothing but
  // the end follows. The reader's stored error becomes the failure text.
  text::Reader reader(text);
  T out{};
  if (!detail::read_text_value(reader, out) || !reader.document_end()) return fail(reader.take_error());
  return out;
}

template <class T>
Result<T> read_value(const nlohmann::json& value) {
  detail::ValueCtx ctx;
  T out{};
  if (!detail::read_json_value(ctx, value, out)) return fail(std::move(ctx.error));
  return out;
}

// Text that is not UTF-8 (in practice a file path taken from the system) would write JSON that no
// reader accepts, so writing fails instead.
inline constexpr std::string_view invalid_utf8_text = "path contains invalid UTF-8 characters";

template <class T>
Status append_text(std::string& out, const T& record) {
  if (!detail::write_value(out, record)) return fail(std::string(invalid_utf8_text));
  return {};
}

template <class T>
Result<std::string> write_text(const T& record) {
  std::string out;
  if (!detail::write_value(out, record)) return fail(std::string(invalid_utf8_text));
  return out;
}

template <class T>
Result<nlohmann::json> to_value(const T& record) {
  nlohmann::json out;
  detail::to_json_value(record, out);
  return out;
}

}  // namespace velmora::records

// Emits the operations of a record type once, in its own .cpp file, so that callers need only
// the record's header (record.h declares the operations).
#define VELMORA_RECORD_IO(T)                                                            \
  template ::velmora::Result<T> velmora::records::read_text<T>(std::string_view);       \
  template ::velmora::Result<T> velmora::records::read_value<T>(const nlohmann::json&); \
  template ::velmora::Result<std::string> velmora::records::write_text<T>(const T&);    \
  template ::velmora::Status velmora::records::append_text<T>(std::string&, const T&);  \
  template ::velmora::Result<nlohmann::json> velmora::records::to_value<T>(const T&)
