// One-pass JSON text reader: syntax checks with exact messages, positions, nesting limit, and
// the generic value parser behind parse_json.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/unicode.h"
#include "records/json.h"
#include "records/json_text.h"

namespace velmora::records::text {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shortest decimal digits and exponent of a float, from std::to_chars's scientific form.
struct Decimal {
  bool negative = false;
  char digits[32];
  int count = 0;
  int exponent = 0;  // value = d.ddd * 10^exponent
};

template <class F>
Decimal decimal_of(F v) {
  char buf[64];
  // Scientific format with no precision gives the shortest text that round-trips. For example,
  // 1234.5 becomes "1.2345e+03" and is read back as digits 12345, count 5, exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  // The decimal point is dropped, so digits holds only the significant digits.
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  // Scientific output always writes a sign after 'e', so the sign is read and then skipped before
  // the exponent digits.
  ++p;  // 'e'
  bool neg_exp = *p == '-';
  ++p;
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  d.exponent = neg_exp ? -e : e;
  return d;
}

}  // namespace

// Used in error texts. Worked cases: 1234.5 gives "1234.5", 1e20 gives "1" followed by twenty
// zeros and ".0", 0.00125 gives "0.00125", and -0.0 gives "-0.0".
std::string describe_float(double v) {
  // Plain positional notation with a decimal point, never an exponent.
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
  Decimal d = decimal_of(v);
  std::string s;
  if (d.negative) s.push_back('-');
  // kk is the number of digits before the decimal point. It can be zero or negative for values
  // below 1, e.g. 0.00125 has exponent -3, so kk is -2.
  int kk = d.exponent + 1;
  if (kk >= d.count) {
    s.append(d.digits, static_cast<std::size_t>(d.count));
    s.append(static_cast<std::size_t>(kk - d.count), '0');
    s += ".0";
  } else if (kk > 0) {
    s.append(d.digits, static_cast<std::size_t>(kk));
    s.push_back('.');
    s.append(d.digits + kk, static_cast<std::size_t>(d.count - kk));
  } else {
    s += "0.";
    s.append(static_cast<std::size_t>(-kk), '0');
    s.append(d.digits, static_cast<std::size_t>(d.count));
  }
  return s;
}

// The message names the kind and shows the value in backticks, e.g. integer `-5` or floating point
// `2.5`.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::negative_int:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::floating:
      break;
  }
  return "floating point `" + describe_float(n.f) + "`";
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

bool Reader::fail_at(std::string_view message, const char* stop) {
  if (override_ != nullptr) stop = override_;
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* p = begin_; p < stop;) {
    // memchr jumps from one newline to the next instead of testing every byte.
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
    if (nl == nullptr) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = p;
  }
  error_.assign(message);
  error_ += " at line ";
  error_ += std::to_string(line);
  error_ += " column ";
  error_ += std::to_string(stop - line_start);
  return false;
}

// Mode: out == nullptr && view == nullptr checks only; view != nullptr reads a key without copying
// when it has no escapes (out is then the scratch buffer); otherwise appends to out.
template <bool Build>
bool Reader::scan_string(std::string* out, std::string_view* view) {
  ++p_;  // opening quote
  const char* run = p_;
  // copying tells whether decoded bytes go into out. In key mode the string starts as a view into
  // the input and switches to copying at the first escape. A check-only scan never copies.
  bool copying = Build && view == nullptr;
  for (;;) {
    // While special_bytes finds nothing to handle in a word, eight bytes are skipped at a time.
    // The byte-by-byte code below handles everything else, including the last few bytes.
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      if (special_bytes(w) != 0) break;
      p_ += 8;
    }
    if (p_ == end_) return fail_consumed("EOF while parsing a string");
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if constexpr (Build) {
        if (copying) {
          out->append(run, static_cast<std::size_t>(p_ - run));
          // With escapes, the key view points into the scratch buffer, so it stays valid only
          // until the next key reuses that buffer.
          if (view) *view = *out;
        } else {
          *view = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
      }
      ++p_;
      return true;
    }
    if (c == '\\') {
      if constexpr (Build) {
        // This is the first escape in key mode. The scratch buffer is cleared and first receives
        // the literal run before the escape, so the key is built in full.
        if (!copying) {
          out->clear();
          copying = true;
        }
        out->append(run, static_cast<std::size_t>(p_ - run));
      }
      ++p_;
      if (p_ == end_) return fail_consumed("EOF while parsing a string");
      char e = *p_++;
      char decoded = 0;
      switch (e) {
        case '"':
          decoded = '"';
          break;
        case '\\':
          decoded = '\\';
          break;
        case '/':
          decoded = '/';
          break;
        case 'b':
          decoded = '\b';
          break;
        case 'f':
          decoded = '\f';
          break;
        case 'n':
          decoded = '\n';
          break;
        case 'r':
          decoded = '\r';
          break;
        case 't':
          decoded = '\t';
          break;
        case 'u': {
          auto hex4 = [&](std::uint32_t& v) {
            v = 0;
            for (int i = 0; i < 4; ++i) {
              if (p_ == end_) return fail_consumed("EOF while parsing a string");
              int h = hex_value(*p_);
              if (h < 0) return fail_peeked("invalid escape");
              v = v * 16 + static_cast<std::uint32_t>(h);
              ++p_;
            }
            return true;
          };
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate cannot come first in an escape.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_consumed("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p_ == end_) return fail_consumed("EOF while parsing a string");
            if (*p_ != '\\') return fail_peeked("unexpected end of hex escape");
            ++p_;
            if (p_ == end_) return fail_consumed("EOF while parsing a string");
            if (*p_ != 'u') return fail_peeked("unexpected end of hex escape");
            ++p_;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_consumed("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          // In check-only mode nothing is written, but the escape has still been fully validated.
          if constexpr (Build) platform::append_utf8(*out, static_cast<char32_t>(cp));
          // The next literal run begins right after the escape.
          run = p_;
          continue;
        }
        default:
          return fail_consumed("invalid escape");
      }
      if constexpr (Build) out->push_back(decoded);
      run = p_;
      continue;
    }
    // JSON does not allow raw control bytes inside a string.
    if (c < 0x20) return fail_peeked("control character (\\u0000-\\u001F) found while parsing a string");
    if (c < 0x80) {
      ++p_;
      continue;
    }
    // UTF-8 sequence: lead byte decides the length and the allowed range of the second byte.
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return fail_peeked("invalid unicode code point");
    }
    // The lead byte is consumed first, so an error on a continuation byte points at that byte.
    ++p_;
    for (int i = 0; i < extra; ++i) {
      if (p_ == end_) return fail_consumed("EOF while parsing a string");
      auto b = static_cast<unsigned char>(*p_);
      if (i == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return fail_peeked("invalid unicode code point");
      ++p_;
    }
  }
}

bool Reader::parse_string(std::string& out) { return scan_string<true>(&out, nullptr); }

bool Reader::parse_key(std::string_view& key, std::string& scratch) { return scan_string<true>(&scratch, &key); }

// Precondition: p_ is on '-' or a digit. Callers check this before dispatching here.
bool Reader::parse_number(Number& out) {
  const char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
    if (p_ == end_) return fail_consumed("EOF while parsing a value");
  }
  const char* digits = p_;
  // A lone 0 may start a number, but a second digit after it, as in "01", is refused.
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) return fail_peeked("invalid number");
  } else if (is_digit(*p_)) {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    return fail_peeked("invalid number");
  }
  const char* digits_end = p_;
  bool fraction = false;
  auto require_digits = [&] {
    if (p_ == end_) return fail_consumed("EOF while parsing a value");
    if (!is_digit(*p_)) return fail_peeked("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return true;
  };
  // Both a fraction and an exponent make the number a float, so "1e2" reads as 100.0, not as an
  // integer.
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!require_digits()) return false;
    fraction = true;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!require_digits()) return false;
    fraction = true;
  }
  if (!fraction) {
    auto count = digits_end - digits;
    std::uint64_t v = 0;
    // UINT64_MAX has 20 digits, so a longer run of digits goes straight to the float path. The
    // leading-zero rule above means a zero-padded run cannot occur.
    bool fits = count <= 20;
    for (const char* d = digits; fits && d < digits_end; ++d) {
      auto digit = static_cast<std::uint64_t>(*d - '0');
      // v * 10 + digit exceeds UINT64_MAX exactly when v > (UINT64_MAX - digit) / 10 in integer
      // division. For example, 18446744073709551616 fails on its last digit and becomes a float.
      if (v > (UINT64_MAX - digit) / 10)
        fits = false;
      else
        v = v * 10 + digit;
    }
    if (fits) {
      if (!negative) {
        out.kind = Number::Kind::unsigned_int;
        out.u = v;
        return true;
      }
      // Magnitudes up to 2^63 fit, because -2^63 is the smallest int64. 0 - v wraps in unsigned
      // arithmetic to the two's-complement value, e.g. v = 2^63 gives INT64_MIN.
      // -9223372036854775809 becomes a float.
      if (v != 0 && v <= (std::uint64_t{1} << 63)) {
        out.kind = Number::Kind::negative_int;
        out.i = static_cast<std::int64_t>(0 - v);
        return true;
      }
      if (v == 0) {  // -0 keeps its sign as a float
        out.kind = Number::Kind::floating;
        out.f = -0.0;
        return true;
      }
    }
  }
  out.kind = Number::Kind::floating;
  auto res = std::from_chars(start, p_, out.f);
  // When the result is out of range, from_chars leaves the value unchanged for both overflow and
  // underflow. strtod, which needs a NUL-terminated copy, is run again to get the rounded value
  // and to tell the two cases apart.
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as the nearest subnormal or zero; only overflow is an error.
    std::string copy(start, p_);
    out.f = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(out.f)) return fail_consumed("number out of range");
  }
  return true;
}

bool Reader::parse_literal() {
  // The word is chosen from the first letter alone, because callers only dispatch here on t, f or
  // n. Every later letter is then checked.
  std::string_view word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
  ++p_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (p_ == end_) return fail_consumed("EOF while parsing a value");
    if (*p_ != word[i]) return fail_peeked("expected ident");
    ++p_;
  }
  return true;
}

// The bracket is consumed before the depth check. leave() is called on each closing bracket below,
// so depth_ counts the containers that are still open.
bool Reader::enter() {
  ++p_;
  if (++depth_ > max_depth) return fail_consumed("recursion limit exceeded");
  return true;
}

// Call protocol: first is true before the first member. After each call, has tells whether a key
// starts at the current position. "{}" ends on the first call, and "{"a":1,}" fails with a
// trailing comma.
bool Reader::object_next(bool& first, bool& has) {
  int c = peek();
  if (first) {
    first = false;
    // Assigns true to has and returns it.
    if (c == '"') return has = true;
    if (c == '}') {
      ++p_;
      leave();
      has = false;
      return true;
    }
    if (c < 0) return fail_consumed("EOF while parsing an object");
    return fail_peeked("key must be a string");
  }
  if (c == ',') {
    ++p_;
    c = peek();
    if (c == '"') return has = true;
    if (c == '}') return fail_peeked("trailing comma");
    if (c < 0) return fail_consumed("EOF while parsing a value");
    return fail_peeked("key must be a string");
  }
  if (c == '}') {
    ++p_;
    leave();
    has = false;
    return true;
  }
  if (c < 0) return fail_consumed("EOF while parsing an object");
  return fail_peeked("expected `,` or `}`");
}

bool Reader::expect_colon() {
  int c = peek();
  if (c == ':') {
    ++p_;
    return true;
  }
  if (c < 0) return fail_consumed("EOF while parsing an object");
  return fail_peeked("expected `:`");
}

// In the first position, any character other than ']' or end of input counts as the start of an
// element, and the element parser rejects bad ones with its own message.
bool Reader::array_next(bool& first, bool& has) {
  int c = peek();
  if (first) {
    first = false;
    if (c == ']') {
      ++p_;
      leave();
      has = false;
      return true;
    }
    if (c < 0) return fail_consumed("EOF while parsing a list");
    return has = true;
  }
  if (c == ',') {
    ++p_;
    // A comma followed by end of input falls through, and the element parser then reports the EOF.
    if (peek() == ']') return fail_peeked("trailing comma");
    return has = true;
  }
  if (c == ']') {
    ++p_;
    leave();
    has = false;
    return true;
  }
  if (c < 0) return fail_consumed("EOF while parsing a list");
  return fail_peeked("expected `,` or `]`");
}

// Closes an array whose expected elements have all been read. A further element is reported as
// trailing characters, and a comma directly before ']' as a trailing comma.
bool Reader::array_end() {
  int c = peek();
  if (c == ']') {
    ++p_;
    leave();
    return true;
  }
  if (c == ',') {
    ++p_;
    if (peek() == ']') return fail_peeked("trailing comma");
    return fail_peeked("trailing characters");
  }
  if (c < 0) return fail_consumed("EOF while parsing a list");
  return fail_peeked("trailing characters");
}

bool Reader::document_end() {
  // A negative peek result means end of input. Anything else after the single value is an error.
  if (peek() >= 0) return fail_peeked("trailing characters");
  return true;
}

// Reads the offending value just far enough to name it. Strings, literals and numbers are
// consumed, so the position lands after them. Containers are not read, so the position stays on
// their bracket. Example: finding "abc" gives `invalid type: string "abc", expected ...`.
bool Reader::fail_invalid_type(std::string_view expecting) {
  int c = peek();
  std::string found;
  switch (c) {
    case '"': {
      std::string s;
      // If the offending value is itself malformed, its syntax error is reported instead.
      if (!parse_string(s)) return false;
      found = describe_string(s);
      break;
    }
    case 't':
    case 'f':
    case 'n':
      if (!parse_literal()) return false;
      found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    case '[':
      return fail_peeked("invalid type: sequence, expected " + std::string(expecting));
    case '{':
      return fail_peeked("invalid type: map, expected " + std::string(expecting));
    case -1:
      return fail_consumed("EOF while parsing a value");
    default: {
      if (c != '-' && !is_digit(static_cast<char>(c))) return fail_peeked("expected value");
      Number n;
      if (!parse_number(n)) return false;
      found = describe(n);
    }
  }
  return fail_consumed("invalid type: " + found + ", expected " + std::string(expecting));
}

bool Reader::skip_value() { return skip_value_at(peek()); }

// Checks a value's full syntax, including the nesting limit, without storing anything.
bool Reader::skip_value_at(int c) {
  switch (c) {
    case '"':
      return scan_string<false>(nullptr, nullptr);
    case 't':
    case 'f':
    case 'n':
      return parse_literal();
    case '[': {
      if (!enter()) return false;
      bool first = true, has = false;
      for (;;) {
        if (!array_next(first, has)) return false;
        if (!has) return true;
        if (!skip_value_at(peek())) return false;
      }
    }
    case '{': {
      if (!enter()) return false;
      bool first = true, has = false;
      for (;;) {
        if (!object_next(first, has)) return false;
        if (!has) return true;
        if (!scan_string<false>(nullptr, nullptr) || !expect_colon() || !skip_value_at(peek())) return false;
      }
    }
    case -1:
      return fail_consumed("EOF while parsing a value");
    default: {
      if (c != '-' && !is_digit(static_cast<char>(c))) return fail_peeked("expected value");
      Number n;
      return parse_number(n);
    }
  }
}

namespace {

// Builds in-memory values. Array elements are collected on one shared stack and moved into an
// array of the exact size, which saves the repeated growth of every small array.
class ValueBuilder {
 public:
  explicit ValueBuilder(Reader& r) : r_(r) {}

  // c is the character already peeked at the current position, which decides the kind of value.
  bool parse(nlohmann::json& out, int c) {
    using json = nlohmann::json;
    switch (c) {
      case '"':
        // The string is created inside the value and filled in place, which saves a copy.
        out = json(json::value_t::string);
        return r_.parse_string(*out.get_ptr<std::string*>());
      case 't':
        out = true;
        return r_.parse_literal();
      case 'f':
        out = false;
        return r_.parse_literal();
      case 'n':
        out = nullptr;
        return r_.parse_literal();
      case '[': {
        if (!r_.enter()) return false;
        // Items of the enclosing arrays lie below base. Only this array's items, above base, are
        // moved out before the stack is cut back.
        std::size_t base = stack_.size();
        bool first = true, has = false;
        for (;;) {
          if (!r_.array_next(first, has)) return false;
          if (!has) break;
          json item;
          // The item is parsed into a local before the push, because nested arrays push onto
          // stack_ and may reallocate it.
          if (!parse(item, r_.peek())) return false;
          stack_.push_back(std::move(item));
        }
        out = json(json::value_t::array);
        auto& items = *out.get_ptr<json::array_t*>();
        items.reserve(stack_.size() - base);
        for (std::size_t i = base; i < stack_.size(); ++i) items.push_back(std::move(stack_[i]));
        stack_.resize(base);
        return true;
      }
      case '{': {
        if (!r_.enter()) return false;
        out = json(json::value_t::object);
        auto& members = *out.get_ptr<json::object_t*>();
        bool first = true, has = false;
        std::string_view key;
        for (;;) {
          if (!r_.object_next(first, has)) return false;
          if (!has) return true;
          if (!r_.parse_key(key, scratch_) || !r_.expect_colon()) return false;
          json* slot;
          // Documents often list keys in ascending order: append at the end without a search.
          if (members.empty() || std::prev(members.end())->first < key) {
            // The key is copied because the view may point into scratch_ or into the input.
            slot = &members.emplace_hint(members.end(), std::string(key), nullptr)->second;
          } else {
            auto [it, inserted] = members.try_emplace(std::string(key));
            if (!inserted) it->second = nullptr;  // a repeated key keeps its last value
            slot = &it->second;
          }
          // Map nodes do not move when other entries are inserted, so slot stays valid while its
          // value is parsed.
          if (!parse(*slot, r_.peek())) return false;
        }
      }
      case -1:
        return r_.fail_consumed("EOF while parsing a value");
      default: {
        if (c != '-' && !is_digit(static_cast<char>(c))) return r_.fail_peeked("expected value");
        Number n;
        if (!r_.parse_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::unsigned_int:
            out = n.u;
            break;
          case Number::Kind::negative_int:
            out = n.i;
            break;
          case Number::Kind::floating:
            out = n.f;
            break;
        }
        return true;
      }
    }
  }

 private:
  Reader& r_;
  std::vector<nlohmann::json> stack_;
  std::string scratch_;
};

}  // namespace

bool Reader::parse_value(nlohmann::json& out) {
  // A fresh builder per call keeps the shared stack and scratch buffer for this one document only.
  ValueBuilder builder(*this);
  return builder.parse(out, peek());
}

}  // namespace velmora::records::text

namespace velmora::records {

// A document must be exactly one value with nothing after it, e.g. "1 2" is refused by
// document_end.
Result<nlohmann::json> parse_json(std::string_view text) {
  text::Reader reader(text);
  nlohmann::json value;
  // On either failure, the message recorded by the reader, with its position, becomes the error.
  if (!reader.parse_value(value) || !reader.document_end()) return fail(reader.take_error());
  return value;
}

}  // namespace velmora::records
