// Error texts shared by the record readers.
#include <nlohmann/json.hpp>

#include "records/record_io.h"

namespace velmora::records::detail {

// Gives the phrase that error texts use for a JSON value: booleans show their value, numbers go
// through text::Number and text::describe, strings go through text::describe_string, and other
// kinds give only their kind, with discarded read as null.
std::string describe_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "null";
    case json::value_t::boolean:
      return v.get_ref<const bool&>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
    case json::value_t::number_float: {
      text::Number n;
      number_of(v, n);
      return text::describe(n);
    }
    case json::value_t::string:
      return text::describe_string(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
  }
  return "null";
}

// Phrases the expected names by count, and names must hold count entries; e.g. found "x" with a,
// b, c gives "unknown variant `x`, expected one of `a`, `b`, `c`", and with two names it ends "`a`
// or `b`".
std::string unknown_variant(std::string_view found, const std::string_view* names, std::size_t count) {
  std::string text = "unknown variant `" + std::string(found) + "`, ";
  if (count == 0) return text + "there are no variants";
  text += "expected ";
  auto quoted = [&](std::size_t i) { return "`" + std::string(names[i]) + "`"; };
  if (count == 1) return text + quoted(0);
  if (count == 2) return text + quoted(0) + " or " + quoted(1);
  text += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += quoted(i);
  }
  return text;
}

std::string length_text(std::string_view name, std::size_t fields) {
  return "struct " + std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

std::string in_sequence_text(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}

// Accepts only decimal digits with no leading zero, so "0" passes but "" and "07" fail; value may
// be left partly written when it fails.
bool parse_key_digits(std::string_view key, std::uint64_t& value) {
  if (key.empty() || (key.size() > 1 && key[0] == '0')) return false;
  value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying: value*10+digit fits only if value ≤ (UINT64_MAX−digit)/10, so
    // "18446744073709551615" parses and "18446744073709551616" fails on its last digit.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace velmora::records::detail
