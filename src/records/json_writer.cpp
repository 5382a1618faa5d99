// Compact JSON writer.
//
// Floats are written in the shortest decimal form that reads back to the same value of their
// own width (std::to_chars gives the digits). Layout, with d the digits and E the decimal
// exponent of the first digit:
//   f64: positional when -5 <= E <= 15 ("0.00001", "123.5", "1000000000000000.0"),
//        otherwise an exponent ("1e-6", "1.5e16", "1e300");
//   f32: positional when -6 <= E <= 12, otherwise an exponent.
// A whole number in positional form keeps ".0". NaN and infinities are written as null.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "records/json_text.h"

namespace velmora::records::text {
namespace {

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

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

  char buf[64];
  char* w = buf;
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
    w = std::to_chars(w, buf + sizeof buf, e).ptr;
  }
  out.append(buf, static_cast<std::size_t>(w - buf));
}

void append_value(std::string& out, const nlohmann::json& v) {
  using json = nlohmann::json;
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: out += "null"; return;
    case json::value_t::boolean: out += v.get_ref<const bool&>() ? "true" : "false"; return;
    case json::value_t::number_unsigned: append_u64(out, v.get_ref<const json::number_unsigned_t&>()); return;
    case json::value_t::number_integer: append_i64(out, v.get_ref<const json::number_integer_t&>()); return;
    case json::value_t::number_float: append_f64(out, v.get_ref<const json::number_float_t&>()); return;
    case json::value_t::string: append_string(out, v.get_ref<const std::string&>()); return;
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v.get_ref<const json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.get_ref<const json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, item);
      }
      out.push_back('}');
      return;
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
      return;
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (!needs_escape(c)) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

void append_f64(std::string& out, double v) { append_float(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_float(out, v, 13, -6); }

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

}  // namespace velmora::records::text

namespace velmora::records {

void append_json(std::string& out, const nlohmann::json& value) { text::append_value(out, value); }

std::string write_json(const nlohmann::json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace velmora::records
