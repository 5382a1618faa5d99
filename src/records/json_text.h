#pragma once
// The JSON text engine underneath records: a one-pass reader cursor and the compact writer's
// pieces. Only the record machinery (record_io.h) and the JSON module use it directly.
//
// Error positions: every reader error ends with " at line L column C". L is 1-based (a line feed
// starts a new line). C counts the bytes of line L consumed when reading stopped:
//   - a syntax error stops on the offending byte, which counts (a bad byte in column 3 gives 3);
//     at the end of input C is the number of bytes on the last line (0 for empty input);
//   - a wrong or out-of-range value, or an unknown name, stops after its last byte, except that
//     a map or sequence of the wrong type stops on its opening bracket;
//   - "duplicate field" stops after the key;
//   - "missing field" and a short array's "invalid length" stop on the closing brace or bracket;
//   - errors in buffered members (flattened parts, tag-chosen records) stop on the closing brace
//     or bracket of the buffered object or array.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace velmora::records::text {

inline constexpr int max_depth = 127;

// Nonzero when one of the eight bytes ends a run of plain string content: a quote, a backslash, a
// control character or a non-ASCII byte (which takes the UTF-8 check). The reader and the writer
// both scan strings eight bytes at a time with it.
inline std::uint64_t special_bytes(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  return zero(w ^ (ones * '"')) | zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs) | (w & highs);
}

struct Number {
  enum class Kind : std::uint8_t { unsigned_int, negative_int, floating };
  Kind kind = Kind::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// What serde-style messages call an unexpected value: integer `5`, floating point `7.0`,
// string "x", boolean `true`, null.
std::string describe(const Number& n);
std::string describe_string(std::string_view s);
std::string describe_float(double v);

class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Skips white space; the next byte, or -1 at the end.
  int peek() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
  }
  const char* cursor() const { return p_; }
  void seek(const char* p) { p_ = p; }
  const std::string& error() const { return error_; }
  std::string take_error() { return std::move(error_); }

  // Errors. `fail_peeked` counts the byte under the cursor as consumed; `fail_consumed` stops
  // just before the cursor. Both return false so that callers can `return r.fail_...(...)`.
  bool fail_peeked(std::string_view message) { return fail_at(message, p_ < end_ ? p_ + 1 : p_); }
  bool fail_consumed(std::string_view message) { return fail_at(message, p_); }
  bool fail_at(std::string_view message, const char* stop);
  // Errors while reading buffered members are all reported at this place (the closing brace).
  void set_position_override(const char* stop) { override_ = stop; }
  const char* position_override() const { return override_; }

  // Reads a string; the cursor is on its opening quote.
  bool parse_string(std::string& out);
  // Reads a key; `key` points into the text when it has no escapes, else into `scratch`.
  bool parse_key(std::string_view& key, std::string& scratch);
  // Reads a number; the cursor is on '-' or a digit.
  bool parse_number(Number& out);
  // Reads true, false or null; the cursor is on its first letter.
  bool parse_literal();
  // Checks and passes over one value of any kind.
  bool skip_value();
  // Reads one value of any kind into an in-memory value.
  bool parse_value(nlohmann::json& out);

  // Containers. `enter` consumes the opening bracket and counts the nesting level.
  bool enter();
  void leave() { --depth_; }
  // Moves to the next member of an object: after it, `has` tells whether a key follows (the
  // cursor is on its quote) or the object ended (the closing brace was consumed).
  bool object_next(bool& first, bool& has);
  bool expect_colon();
  // Moves to the next element of an array, like object_next.
  bool array_next(bool& first, bool& has);
  // After the last element a record or fixed-size array can take: the closing bracket.
  bool array_end();
  // Whole document: only white space may follow the value.
  bool document_end();

  // "invalid type: <what comes next>, expected <expecting>", or the syntax error met while
  // looking at what comes next.
  bool fail_invalid_type(std::string_view expecting);

 private:
  template <bool Build>
  bool scan_string(std::string* out, std::string_view* view);
  bool skip_value_at(int c);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* override_ = nullptr;
  int depth_ = 0;
  std::string error_;
};

// Writer pieces: compact output appended to one buffer.
// Writes the bytes of s as they are; false when they are not valid UTF-8 (the text would not
// read back), so that record writers can refuse it.
bool append_string(std::string& out, std::string_view s);
// append_json, telling whether every text was UTF-8.
bool append_json_value(std::string& out, const nlohmann::json& v);
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

}  // namespace velmora::records::text
