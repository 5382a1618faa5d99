/*
 * Converts between lossy UTF-8, UTF-16LE and code point sequences, and classifies and trims
 * Unicode white space. Every decoding path goes through next_code_point, which checks the lead
 * byte and the range of the second byte, so overlong forms, surrogates and values above U+10FFFF
 * are refused. append_utf8 is the single encoder used by all the converters. utf8_sequence_length
 * and is_valid_utf8 apply the same range table but only measure or reject, never replace.
 * Lower-casing and the alphanumeric test are left to GLib, and lower-casing first passes the text
 * through utf8_lossy so GLib only ever sees well-formed UTF-8.
 */
#include "platform/unicode.h"

#include <glib.h>

namespace velmora::platform {
namespace {

// Returned by every failure path of next_code_point, whether the sequence is invalid or truncated.
constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at `pos`; an invalid sequence yields U+FFFD and consumes its maximal
// valid prefix (at least one byte), matching the usual lossy-decoding convention.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  // Bytes are read as unsigned so the comparisons against 0x80 to 0xF4 work even where char is
  // signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Precondition: pos < s.size(). Each loop in this file checks this before it calls.
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // These bounds apply to every continuation byte. The E0, ED, F0 and F4 leads narrow them, but
  // only for the second byte.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, so the two-byte range begins at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // E0 followed by 80..9F would be an overlong form of a code point below U+0800. ED followed by
    // A0..BF would encode a surrogate (D800..DFFF).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // F0 followed by 80..8F would be overlong (below U+10000). F4 followed by 90..BF would exceed
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return replacement;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < length; ++k, ++i) {
    // The input ends inside a sequence: pos moves to the end, so the whole partial sequence
    // becomes one U+FFFD.
    if (i >= s.size()) {
      pos = i;
      return replacement;
    }
    const unsigned char b = byte(i);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    // pos stops on the offending byte without consuming it, so the next call decodes that byte
    // afresh. For example, E2 82 41 gives U+FFFD and then 'A'.
    if (b < lo || b > hi) {
      pos = i;
      return replacement;
    }
    // Worked example for E2 82 AC: the lead gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82
    // << 6) | 0x2C = 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  pos = i;
  return value;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Valid input maps byte for byte, so the input size is a good first guess. Each replacement can
  // turn a single invalid byte into three output bytes.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The integer division drops an odd trailing byte.
  const std::size_t units = bytes.size() / 2;
  // Little-endian: the first byte of each pair is the low half of the code unit.
  const auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    // A high surrogate pairs only with a low surrogate that follows it immediately. For example,
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t next = unit(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high surrogate with no low partner, or a low surrogate with nothing before it, becomes
    // U+FFFD.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement : char32_t(u));
  }
  return out;
}

std::vector<std::uint8_t> utf8_to_utf16le(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  const auto push = [&](char32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    // Code points above U+FFFF are split into a pair, e.g. U+1F600 becomes D83D DE00.
    // next_code_point never yields a surrogate or a value above U+10FFFF, so every other result
    // fits in one unit.
    if (c >= 0x10000) {
      push(0xD800 + ((c - 0x10000) >> 10));
      push(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      push(c);
    }
  }
  return out;
}

char32_t decode_code_point(std::string_view text, std::size_t& pos) { return next_code_point(text, pos); }

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // The decode runs on a copy of the position, so begin stays on the first non-white-space code
    // point when the loop breaks.
    std::size_t next = begin;
    if (!is_unicode_whitespace(next_code_point(text, next))) break;
    begin = next;
  }
  return text.substr(begin);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_unicode_whitespace_start(text);
  // end marks the byte just past the last code point that is not white space. If every code point
  // is white space, end stays 0 and the result is an empty view.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_unicode_whitespace(next_code_point(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t c) {
  // There is no range check here: the value is encoded exactly as given, in one to four bytes
  // chosen by its size.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Example: U+1F600 becomes F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t utf8_sequence_length(std::string_view rest) {
  if (rest.empty()) return 0;
  const auto c = static_cast<unsigned char>(rest[0]);
  std::size_t extra;
  unsigned char lo = 0x80, hi = 0xBF;
  // A lead below 0x80 is in none of these ranges and returns 0, just like an invalid lead.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of rest counts as invalid. rest must hold the lead plus extra
  // continuation bytes, so its size must exceed extra.
  if (rest.size() <= extra) return 0;
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(rest[i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return extra + 1;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // ASCII bytes are skipped here because utf8_sequence_length returns 0 for them.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::u32string utf8_code_points(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

std::string utf8_lowercase(std::string_view text) {
  // GLib's case mapping expects valid UTF-8, so invalid bytes are first replaced with U+FFFD.
  const std::string valid = utf8_lossy(text);
  gchar* lower = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  // g_utf8_strdown returns newly allocated, NUL-terminated text; it is copied and then released
  // with g_free.
  std::string out(lower);
  g_free(lower);
  return out;
}

bool is_unicode_alphanumeric(char32_t c) { return g_unichar_isalnum(static_cast<gunichar>(c)) != 0; }

}  // namespace velmora::platform
