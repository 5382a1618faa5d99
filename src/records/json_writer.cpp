// Compact JSON writer.
//
// Floats are written in the shortest decimal form that reads back to the same value of their
// own width (std::to_chars gives the digits). Layout, with d the digits and E the decimal
// exponent of the first digit:
//   f64: positional when -5 <= E <= 15 ("0.00001", "123.5", "1000000000000000.0"),
//        otherwise an exponent ("1e-6", "1.5e16", "1e300");
//   f32: positional when -6 <= E <= 12, otherwise an exponent.
// A whole number in positional form keeps ".0". NaN and infinities are written as null.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/unicode.h"
#include "records/json.h"
#include "records/json_text.h"

namespace velmora::records::text {
namespace {

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends at most `max` bytes that `fill` writes from the given place, returning its end; one
// capacity check instead of one per byte.
template <class Fill>
void append_with(std::string& out, std::size_t max, Fill&& fill) {
  std::size_t old = out.size();
  out.resize_and_overwrite(old + max,
                           [&](char* buf, std::size_t) { return static_cast<std::size_t>(fill(buf + old) - buf); });
}

template <class F>
void append_float(std::string& out, F v, int max_kk, int min_kk) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  // sci: [-]d[.ddd]e(+|-)xx
  char digits[32];
  int n = 0;
  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  ++p;
  bool neg_exp = *p++ == '-';
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  if (neg_exp) e = -e;

  append_with(out, 40, [&](char* w) {
    if (negative) *w++ = '-';
    int kk = e + 1;  // position of the decimal point relative to the digits
    if (n <= kk && kk <= max_kk) {
      for (int i = 0; i < n; ++i) *w++ = digits[i];
      for (int i = n; i < kk; ++i) *w++ = '0';
      *w++ = '.';
      *w++ = '0';
    } else if (0 < kk && kk <= max_kk) {
      for (int i = 0; i < kk; ++i) *w++ = digits[i];
      *w++ = '.';
      for (int i = kk; i < n; ++i) *w++ = digits[i];
    } else if (min_kk < kk && kk <= 0) {
      *w++ = '0';
      *w++ = '.';
      for (int i = kk; i < 0; ++i) *w++ = '0';
      for (int i = 0; i < n; ++i) *w++ = digits[i];
    } else {
      *w++ = digits[0];
      if (n > 1) {
        *w++ = '.';
        for (int i = 1; i < n; ++i) *w++ = digits[i];
      }
      *w++ = 'e';
      w = std::to_chars(w, w + 8, e).ptr;
    }
    return w;
  });
}

}  // namespace

bool append_string(std::string& out, std::string_view s) {
  const char* begin = s.data();
  const char* end = begin + s.size();
  // Bytes that need a look: escapes, and non-ASCII for the UTF-8 check.
  const char* p = begin;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (special_bytes(w) != 0) break;
    p += 8;
  }
  while (p < end && !needs_escape(static_cast<unsigned char>(*p)) && static_cast<unsigned char>(*p) < 0x80) ++p;
  if (p == end) {
    append_with(out, s.size() + 2, [&](char* w) {
      *w++ = '"';
      std::memcpy(w, begin, s.size());
      w += s.size();
      *w++ = '"';
      return w;
    });
    return true;
  }

  // Exact size first, so that a long text with one escape does not reserve six times its size.
  bool valid = true;
  std::size_t size = s.size() + 2;
  for (const char* q = p; q < end;) {
    auto c = static_cast<unsigned char>(*q);
    if (c >= 0x80) {
      std::size_t length = platform::utf8_sequence_length(std::string_view(q, static_cast<std::size_t>(end - q)));
      if (length == 0) {
        valid = false;
        length = 1;
      }
      q += length;
      continue;
    }
    if (needs_escape(c))
      size += (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') ? 1 : 5;
    ++q;
  }
  append_with(out, size, [&](char* w) {
    static constexpr char hex[] = "0123456789abcdef";
    *w++ = '"';
    std::memcpy(w, begin, static_cast<std::size_t>(p - begin));
    w += p - begin;
    for (const char* q = p; q < end; ++q) {
      auto c = static_cast<unsigned char>(*q);
      if (!needs_escape(c)) {
        *w++ = static_cast<char>(c);
        continue;
      }
      *w++ = '\\';
      switch (c) {
        case '"':
          *w++ = '"';
          break;
        case '\\':
          *w++ = '\\';
          break;
        case '\b':
          *w++ = 'b';
          break;
        case '\t':
          *w++ = 't';
          break;
        case '\n':
          *w++ = 'n';
          break;
        case '\f':
          *w++ = 'f';
          break;
        case '\r':
          *w++ = 'r';
          break;
        default:
          *w++ = 'u';
          *w++ = '0';
          *w++ = '0';
          *w++ = hex[c >> 4];
          *w++ = hex[c & 0xF];
      }
    }
    *w++ = '"';
    return w;
  });
  return valid;
}

// `,"key":` (no comma before the first member) in one piece when the key needs no escape.
static bool append_member_key(std::string& out, std::string_view key, bool first) {
  if (key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
      })) {
    append_with(out, key.size() + 4, [&](char* w) {
      if (!first) *w++ = ',';
      *w++ = '"';
      std::memcpy(w, key.data(), key.size());
      w += key.size();
      *w++ = '"';
      *w++ = ':';
      return w;
    });
    return true;
  }
  if (!first) out.push_back(',');
  bool valid = append_string(out, key);
  out.push_back(':');
  return valid;
}

bool append_json_value(std::string& out, const nlohmann::json& v) {
  using json = nlohmann::json;
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      out += "null";
      return true;
    case json::value_t::boolean:
      out += v.get_ref<const bool&>() ? "true" : "false";
      return true;
    case json::value_t::number_unsigned:
      append_u64(out, v.get_ref<const json::number_unsigned_t&>());
      return true;
    case json::value_t::number_integer:
      append_i64(out, v.get_ref<const json::number_integer_t&>());
      return true;
    case json::value_t::number_float:
      append_f64(out, v.get_ref<const json::number_float_t&>());
      return true;
    case json::value_t::string:
      return append_string(out, v.get_ref<const std::string&>());
    case json::value_t::array: {
      bool valid = true;
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_ref<const json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        valid &= append_json_value(out, item);
      }
      out.push_back(']');
      return valid;
    }
    case json::value_t::object: {
      bool valid = true;
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.get_ref<const json::object_t&>()) {
        valid &= append_member_key(out, key, first);
        first = false;
        valid &= append_json_value(out, item);
      }
      out.push_back('}');
      return valid;
    }
    case json::value_t::binary: {
      // Not produced by our readers; written as the array of its bytes.
      out.push_back('[');
      bool first = true;
      for (auto byte : v.get_ref<const json::binary_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_u64(out, byte);
      }
      out.push_back(']');
      return true;
    }
  }
  return true;
}

void append_f64(std::string& out, double v) { append_float(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_float(out, v, 13, -6); }

void append_u64(std::string& out, std::uint64_t v) {
  append_with(out, 20, [&](char* w) { return std::to_chars(w, w + 20, v).ptr; });
}

void append_i64(std::string& out, std::int64_t v) {
  append_with(out, 20, [&](char* w) { return std::to_chars(w, w + 20, v).ptr; });
}

}  // namespace velmora::records::text

namespace velmora::records {

void append_json(std::string& out, const nlohmann::json& value) { text::append_json_value(out, value); }

std::string write_json(const nlohmann::json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace velmora::records
