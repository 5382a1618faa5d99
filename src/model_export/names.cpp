/*
 * Turns text the user typed into file and folder names, and builds the texts the user is shown.
 * replace_unsafe_chars walks the UTF-8 code points, swaps each unsafe one for "_" and stops at a
 * character count or a byte budget without splitting a character. clean_export_name runs that
 * first and then works on the result: it trims dots and white space at both ends, falls back to
 * "Velmora" and puts "_" before a reserved device stem.
 */
#include "model_export/names.h"

#include <array>
#include <cctype>

#include "platform/unicode.h"

namespace velmora::model_export {
namespace {

bool unsafe(char32_t c) {
  // C0 controls, DEL and the C1 range 128–159 all count as unsafe.
  if (c <= 31 || (c >= 127 && c <= 159)) return true;
  constexpr std::u32string_view forbidden = U"<>:\"/\\|?*";
  return forbidden.find(c) != std::u32string_view::npos;
}

bool trimmed(char32_t c) { return c == U'.' || platform::is_unicode_whitespace(c); }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9, in any ASCII case.
bool reserved_device_name(std::string_view stem) {
  std::string upper(stem);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* name : {"CON", "PRN", "AUX", "NUL"})
    if (upper == name) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

}  // namespace

std::string replace_unsafe_chars(std::string_view text, std::size_t limit, std::size_t byte_limit) {
  std::string out;
  std::size_t count = 0;
  for (char32_t c : platform::utf8_code_points(text)) {
    // `limit` counts characters, not bytes: with limit 2, "abc" gives "ab".
    if (count++ == limit) break;
    std::string point;
    platform::append_utf8(point, unsafe(c) ? U'_' : c);
    // Cut between characters, never inside one.
    if (out.size() + point.size() > byte_limit) break;
    out += point;
  }
  return out;
}

std::string clean_export_name(std::string_view text) {
  // Replacement comes before trimming, so the byte budget is met before trimming, and trimming
  // only shortens the name further.
  const std::u32string points = platform::utf8_code_points(replace_unsafe_chars(text, 84, max_export_name_bytes));
  std::size_t begin = 0, end = points.size();
  while (begin < end && trimmed(points[begin])) ++begin;
  while (end > begin && trimmed(points[end - 1])) --end;
  std::string name;
  for (std::size_t i = begin; i < end; ++i) platform::append_utf8(name, points[i]);
  if (name.empty()) return "Velmora";
  // The stem runs up to the first dot: "con.txt" checks "CON" and becomes "_con.txt". A name
  // without a dot is checked whole, since npos takes the rest.
  if (reserved_device_name(std::string_view(name).substr(0, name.find('.')))) return "_" + name;
  return name;
}

// The English text when `english` is set, the Russian one otherwise.
std::string name_too_long_text(bool english) {
  return english ? "The export name or the destination folder's path is too long. Choose a shorter name or a folder "
                   "closer to the top of the disk."
                 : "Имя экспорта или путь к папке назначения слишком длинные. Выберите имя короче или папку ближе к "
                   "корню диска.";
}

std::string display_path(const std::filesystem::path& path) { return platform::utf8_lossy(path.native()); }

}  // namespace velmora::model_export
