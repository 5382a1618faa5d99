/*
 * Converts export records and vectors into nlohmann JSON values, parses lists of floats separated
 * by white space, and derives twist-bone rotations. Parsing works in layers. white_space_length
 * finds UTF-8 encoded separators. parse_float accepts an optional sign followed by either inf,
 * infinity or nan in any letter case, or a plain decimal number. When a decimal is out of range
 * for a double, overflows decides whether it becomes infinity or zero. derive_twist_rotations
 * keeps its unwrapped angle in a float the caller owns, so consecutive calls over one channel must
 * share that variable.
 */
#include "records/value_helpers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmora::records {
namespace {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Length in bytes of the white-space character at text[at], or 0 when there is none there.
std::size_t white_space_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return is_unicode_white_space(lead) ? 1 : 0;
  // The lead byte sets the sequence length. A continuation byte (0x80–0xbf) in lead position gives
  // 0, and a sequence cut off by the end of the text is not white space either.
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // Keeps only the payload bits of the lead byte. For the lead 0xc2 the mask is 0x1f, which gives
  // 2. With the continuation byte 0xa0, the loop makes (2 << 6) | 0x20 = 0xa0, so the pair counts
  // as two bytes of white space.
  char32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    // Any byte that is not a continuation ends the match, so a malformed sequence is treated as
    // part of a token.
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  return is_unicode_white_space(code) ? length : 0;
}

// The pattern must already be lower case, and only ASCII letters in text are folded. Lengths are
// compared first, so "inf" does not match a prefix of "infinity".
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional fraction and exponent ("1", "1.", ".5", "2e-3"); no sign.
bool is_decimal_number(std::string_view text) {
  std::size_t i = 0, mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  // At least one digit must appear before or after the point. So "." and "e5" are rejected, while
  // "1." and ".5" pass.
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An exponent marker needs digits after its optional sign, so "2e" and "2e+" fail.
    if (i == exponent_start) return false;
  }
  return i == text.size();
}

// For a number too large or too small for a double: does it overflow (rather than underflow)?
bool overflows(std::string_view number) {
  // Only called on text that is_decimal_number accepted, so every character before the marker is a
  // digit or the single point.
  long long exponent = 0, position = 0, first_significant = -1, integer_digits = 0;
  bool in_fraction = false;
  std::size_t i = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (!in_fraction) ++integer_digits;
    // position counts mantissa digits across the point, so first_significant is the digit offset
    // of the first nonzero digit.
    if (number[i] != '0' && first_significant < 0) first_significant = position;
    ++position;
  }
  if (i < number.size()) {
    bool negative = false;
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // Clamping at a billion stops a huge written exponent from overflowing long long, and it still
    // decides the sign of the sum below.
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  // Computes the decimal exponent of the leading significant digit. "1e400" gives 1 - 1 - 0 + 400
  // = 400, which overflows. "0.0001e-400" has integer_digits 1 and first_significant 4, giving
  // -404, which underflows.
  return integer_digits - 1 - first_significant + exponent > 0;
}

std::optional<double> parse_float(std::string_view item) {
  bool negative = false;
  // The sign is stripped only once, so "+-1" leaves "-1", which is_decimal_number then rejects.
  if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
    negative = item.front() == '-';
    item.remove_prefix(1);
  }
  double value = 0;
  if (equals_ignoring_case(item, "inf") || equals_ignoring_case(item, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(item, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else if (is_decimal_number(item)) {
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // The value is chosen explicitly on a range error: infinity when the number is too large, zero
    // when it is too small. The sign is applied afterwards, so a negative underflow gives -0.0.
    if (error == std::errc::result_out_of_range)
      value = overflows(item) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc() || end != item.data() + item.size())
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

nlohmann::json model_result_to_json(records::LocalExport result) {
  auto value = records::to_value(result);
  // When to_value yields nothing, the answer is a JSON null rather than a failure.
  return value ? std::move(*value) : nlohmann::json();
}

nlohmann::json viewmodel_result_to_json(records::ViewModelExport result) {
  return records::write_local_viewmodel(result);
}

nlohmann::json vec3_to_json(const Vec3& value) {
  nlohmann::json array = nlohmann::json::array();
  for (const float component : value) {
    // Widened exactly to a double, as every 32-bit float in a JSON value is.
    if (std::isfinite(component))
      array.push_back(static_cast<double>(component));
    else
      array.push_back(nullptr);
  }
  return array;
}

nlohmann::json optional_string_to_json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

nlohmann::json string_to_json(const std::string& text) { return text; }

nlohmann::json str_to_json(std::string_view text) { return std::string(text); }

std::optional<std::vector<double>> parse_float_list(std::string_view text) {
  std::vector<double> numbers;
  std::size_t i = 0;
  // Empty text, or text that is all white space, yields an empty list, not nullopt.
  while (i < text.size()) {
    if (const std::size_t space = white_space_length(text, i)) {
      i += space;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && white_space_length(text, i) == 0) ++i;
    const auto number = parse_float(text.substr(start, i - start));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

void derive_twist_rotations(std::span<const Quaternion> rotations, const Quaternion& reference, const Quaternion& base,
                            float weight, float& angle, std::vector<Quaternion>& out) {
  constexpr float kTurn = 6.2831855f;
  const auto [rx, ry, rz, rw] = reference;
  const auto [bx, by, bz, bw] = base;
  out.reserve(out.size() + rotations.size());
  for (const Quaternion& rotation : rotations) {
    const auto [ox, oy, oz, ow] = rotation;
    // Twist about X of rotation * conjugate(reference).
    const float dw = ow * rw + ox * rx + oy * ry + oz * rz;
    const float dx = ox * rw - ow * rx - oy * rz + oz * ry;
    const float phi = 2.0f * std::atan2(dx, dw);
    // Stay within half a turn of the previous angle so a flipped quaternion sign never jumps.
    const float unwrapped = phi + std::round((angle - phi) / kTurn) * kTurn;
    angle = unwrapped;
    const float theta = unwrapped * weight * 0.5f;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    // This is the Hamilton product of the X rotation (s, 0, 0, c) with base, so the twist is
    // composed on the left of base. theta is half the weighted angle, because a quaternion holds
    // half its rotation angle.
    out.push_back({c * bx + s * bw, c * by - s * bz, c * bz + s * by, c * bw - s * bx});
  }
}

}  // namespace velmora::records
