/*
 * Reads the quoted key/value lines of a material text into a map and turns values into numbers,
 * integers, vectors or texture paths. Numbers pass a strict grammar check before strtod_l runs in
 * the C locale. As a result, the process locale never changes the result, and strtod's looser
 * forms, such as hex or leading spaces, never get through. Texture names are cut to their last
 * path part and must name a regular file, checked with lstat so that symbolic links are refused.
 */
#include "glb/material_params.h"

#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "glb/file_bytes.h"
#include "platform/unicode.h"

namespace velmora::glb {

namespace fs = std::filesystem;

namespace {

// 16 << 20 bytes is 16 MiB.
constexpr std::uint64_t kMaterialTextLimit = 16u << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_digits(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// word must already be lower case; only the ASCII letters of text are folded.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// "5." and ".5" pass, while "." and "-" fail. "1e" fails for want of exponent digits, and "1e+3"
// passes. Anything left over after the parts fails.
bool is_decimal_literal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t whole_end = skip_digits(text, at);
  const bool whole = whole_end > at;
  at = whole_end;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_end = skip_digits(text, at + 1);
    // ".D" needs its digits; "D." may stand without them.
    if (!whole && fraction_end == at + 1) return false;
    at = fraction_end;
  } else if (!whole) {
    return false;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent_end = skip_digits(text, at);
    if (exponent_end == at) return false;
    at = exponent_end;
  }
  return at == text.size();
}

// strtod in the C locale: the program's locale (a GTK start sets it from the environment) must
// not turn "0.5" into 0.
double parse_c_double(const std::string& text) {
  // The locale is built once, on the first call, and kept for the rest of the program.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text.c_str(), nullptr, c_locale);
}

// Returns the text before the next newline and advances past it; without a newline the whole rest
// is taken and text becomes empty.
std::string_view next_line(std::string_view& text) {
  const auto newline = text.find('\n');
  std::string_view line = text.substr(0, newline);
  text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
  return line;
}

// A link is no file here, whatever it points at.
bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

MaterialParams parse_material_params(std::string_view text) {
  MaterialParams params;
  bool last_line = false;
  // last_line is set before the line is consumed, so a final line without a newline is still read,
  // and a trailing newline adds one empty line that is skipped.
  while (!last_line) {
    last_line = text.find('\n') == std::string_view::npos;
    std::string_view line = next_line(text);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = platform::trim_unicode_whitespace(line);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Splits at up to four quotes. The line "g_flMetalness" "0.5" gives "", "g_flMetalness", " ",
    // "0.5", "" and so the pair (g_flMetalness, 0.5). A line with three quotes yields four pieces
    // and is skipped, and text after the fourth quote is ignored.
    while (pieces.size() < 5) {
      const auto quote = line.find('"', start);
      pieces.push_back(line.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start));
      if (quote == std::string_view::npos) break;
      start = quote + 1;
    }
    if (pieces.size() < 5) continue;
    // emplace leaves an existing key untouched, so the first line naming a key wins.
    params.emplace(std::string(pieces[1]), std::string(pieces[3]));
  }
  return params;
}

// read_file_bytes receives both the size limit and the text for an oversized file.
Result<MaterialParams> read_material_params(const fs::path& path) {
  // Material texts are small; a huge file is no material text.
  auto text = read_file_bytes(path, kMaterialTextLimit, "material text is too large");
  if (!text) return fail(std::move(text.error()));
  if (!platform::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return parse_material_params(*text);
}

std::optional<double> read_number(std::string_view text) {
  // Only the exact words count: a signed "-inf" fails these checks and the grammar below.
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_literal(text)) return std::nullopt;
  // Copied so that strtod_l gets a NUL-terminated string.
  return parse_c_double(std::string(text));
}

std::optional<double> usable_number(const MaterialParams& params, const std::string& key) {
  const auto found = params.find(key);
  if (found == params.end()) return std::nullopt;
  const auto number = read_number(found->second);
  // Missing, unreadable, infinite and NaN values all give nothing.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  // from_chars takes a leading '-' but not '+', so '+' is stripped here, and '-' is then allowed
  // only when no '+' came before. "-" and "" fail the empty check, and a value beyond the int64
  // range fails in from_chars.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // One sign at most: "+-1" is no number.
  const std::size_t digits_from = !plus && text.starts_with('-') ? 1 : 0;
  if (text.size() == digits_from || skip_digits(text, digits_from) != text.size()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<double>> read_vector(std::string_view text) {
  // The brackets must be the first and last characters; white space outside them is not trimmed
  // here.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::string_view inside = text.substr(1, text.size() - 2);
  std::vector<double> numbers;
  std::size_t at = 0;
  while (at < inside.size()) {
    std::size_t next = at;
    // decode_code_point moves next past one code point, so white space is skipped one code point
    // at a time and a piece ends at the next white-space code point. "[]" or "[ ]" gives an empty
    // vector, while "[1 x]" gives nothing.
    if (platform::is_unicode_whitespace(platform::decode_code_point(inside, next))) {
      at = next;
      continue;
    }
    const std::size_t start = at;
    while (at < inside.size()) {
      next = at;
      if (platform::is_unicode_whitespace(platform::decode_code_point(inside, next))) break;
      at = next;
    }
    const auto number = read_number(inside.substr(start, at - start));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

Result<fs::path> resolve_charm_texture(const fs::path& folder, const MaterialParams& params, const std::string& key) {
  const auto found = params.find(key);
  if (found == params.end()) return fail("Charm material has no " + key);
  const std::string& value = found->second;
  // Only the part after the last '/' is used, so "textures/a.tga" becomes "a.tga".
  const auto slash = value.rfind('/');
  const std::string name = slash == std::string::npos ? value : value.substr(slash + 1);
  // Only a plain file name inside the folder: no way up, out or through a drive.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
    return fail("Invalid charm " + key);
  fs::path candidate = folder / name;
  // When the name is not a plain file, it is tried again with its extension replaced by "png", or
  // given one if it has none: "a.tga", then "a.png".
  if (!is_plain_file(candidate)) candidate.replace_extension("png");
  if (!is_plain_file(candidate)) return fail("Charm texture is missing: " + key + " (" + name + ")");
  return candidate;
}

}  // namespace velmora::glb
