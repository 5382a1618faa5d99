/*
 * Locates the Counter-Strike 2 archive and answers the game-folder commands. A user's choice is
 * kept in the settings store as the archive path and is validated again on every read. Without a
 * valid choice, the search walks Steam's root folders, reads each root's library list and each
 * library's app manifest, and takes the first regular file at the expected path.
 * validate_cs2_folder is the one gate for both typed and saved paths: it accepts the archive or
 * one of three folders above it, and only after the archive's header checks out. Results reach the
 * page as Cs2ArchiveStatus, whose folder is the archive's third ancestor.
 */
#include "steam/steam.h"

#include <array>
#include <cstdlib>
#include <set>

#include "platform/fd_io.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "records/record_io.h"

namespace velmora::steam {
namespace {

namespace fs = std::filesystem;
namespace reg = platform;

constexpr std::string_view settings_key = "Software\\Velmora";
constexpr std::string_view archive_value = "Cs2ArchivePath";
// Every candidate must end in this filename. validate_cs2_folder also compares
// candidate.filename() with it, so a path naming another file is skipped.
constexpr std::string_view archive_name = "pak01_dir.vpk";
constexpr std::string_view default_install_folder = "Counter-Strike Global Offensive";
// This is compared with the first four header bytes read little-endian: the bytes 34 12 AA 55 give
// this value.
constexpr std::uint32_t vpk_signature = 0x55AA1234;

// Returns the variable's path only when it is set and absolute; a relative HOME or XDG_DATA_HOME
// is ignored rather than resolved against the working directory.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !fs::path(value).is_absolute()) return std::nullopt;
  return fs::path(value);
}

// Steam's files are UTF-8; a missing or undecodable file, or anything but a regular file, reads as empty.
std::string read_text_file(const fs::path& path) {
  const platform::UniqueFd file = platform::open_regular_file(path);
  if (!file.valid()) return {};
  std::string text;
  char buffer[65536];
  for (;;) {
    // Reads in 64 KiB chunks until end of file; a failed read discards everything read so far.
    const ssize_t got = platform::read_full(file.get(), buffer, sizeof buffer);
    if (got < 0) return {};
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Invalid UTF-8 changes under lossy conversion, so this comparison rejects it.
  if (platform::utf8_lossy(text) != text) return {};
  return text;
}

// A path read from the page, the settings or Steam's files: one holding a NUL would be cut short
// there by every system call while the whole text is kept and shown.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Splits on '\n' only and keeps any '\r'. That is harmless here because vdf_line_value ends a
// value at its closing quote. "a\n" yields just "a", and "a\n\nb" yields "a", "", "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Folds only ASCII A–Z, so "InstallDir" matches "installdir" while bytes outside ASCII must match
// exactly.
bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Resumes the search after the inserted text, so the output of a replacement is never matched
// again: four backslashes in a row become two, not one.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Takes the install folder name from the library's app manifest; the name becomes a single path
// component under steamapps/common.
std::string install_folder(const fs::path& library) {
  const std::string manifest = read_text_file(library / "steamapps" / "appmanifest_730.acf");
  for (const std::string_view line : lines_of(manifest)) {
    const auto value = vdf_line_value(line, "installdir");
    // Lines without an installdir key, or with an empty value, are passed over.
    if (!value) continue;
    // Only the first "installdir" counts; a value that would leave "common" (or be cut short at a NUL)
    // falls back to the default.
    if (*value == "." || *value == ".." || value->find_first_of("/:\\") != std::string::npos || holds_nul(*value))
      break;
    return *value;
  }
  return std::string(default_install_folder);
}

// Needs all 12 header bytes: a shorter file, a non-regular file or a read error does not count as
// an archive.
bool has_vpk_header(const fs::path& path) {
  const platform::UniqueFd file = platform::open_regular_file(path);
  std::array<unsigned char, 12> header{};
  if (!file.valid() || platform::read_full(file.get(), header.data(), header.size()) != ssize_t(header.size()))
    return false;
  // Assembles four bytes little-endian, whatever the host's byte order.
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8 | std::uint32_t(header[at + 2]) << 16 |
           std::uint32_t(header[at + 3]) << 24;
  };
  const std::uint32_t version = u32(4);
  return u32(0) == vpk_signature && (version == 1 || version == 2);
}

// Converts the native path bytes to UTF-8, replacing undecodable sequences, so stored and
// displayed paths are valid text even when the file name is not.
std::string path_text(const fs::path& path) { return platform::utf8_lossy(path.native()); }

// Paths keep their "/" on Linux: the front-end hands the folder text back to "set_cs2_folder".
std::string status_path(const fs::path& path) { return path_text(path); }

}  // namespace

// Builds the candidate roots from HOME and XDG_DATA_HOME: ~/.steam/steam and ~/.steam/root, then
// $XDG_DATA_HOME/Steam or else ~/.local/share/Steam, then the Steam folder under ~/.var/app.
// Without an absolute HOME only the XDG folder can remain, and the list may be empty.
std::vector<fs::path> steam_roots() {
  std::vector<fs::path> roots;
  const auto home = absolute_env("HOME");
  if (home) {
    roots.push_back(*home / ".steam" / "steam");
    roots.push_back(*home / ".steam" / "root");
  }
  if (const auto data = absolute_env("XDG_DATA_HOME"))
    roots.push_back(*data / "Steam");
  else if (home)
    roots.push_back(*home / ".local" / "share" / "Steam");
  if (home) roots.push_back(*home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
  return roots;
}

// Reads the stored archive path from the current user's settings and passes it through
// validate_cs2_folder again. A moved, deleted or damaged archive then counts as no choice instead
// of an error.
std::optional<fs::path> saved_cs2_archive_path() {
  const auto key =
      reg::open_registry_key(reg::RegistryRoot::current_user, settings_key, 0, reg::registry_access::key_read);
  if (!key) return std::nullopt;
  const auto text = reg::read_registry_value(*key, archive_value);
  if (!text) return std::nullopt;
  auto archive = validate_cs2_folder(*text);
  if (!archive) return std::nullopt;
  return *archive;
}

std::optional<fs::path> find_cs2_archive() {
  // ~/.steam/steam usually links to another root, and every root lists itself as a library:
  // each real folder is searched once.
  std::set<fs::path> searched;
  // Keys visited folders by their canonical form. When canonicalizing fails, the raw path is used,
  // so that folder is still searched, just without merging symlinked duplicates.
  const auto first_visit = [&searched](const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    return searched.insert(ec ? folder : real).second;
  };
  for (const fs::path& root : steam_roots()) {
    // The root comes first, then each "path" entry of its library list; a missing list leaves just
    // the root.
    std::vector<fs::path> libraries{root};
    const std::string folders = read_text_file(root / "steamapps" / "libraryfolders.vdf");
    for (const std::string_view line : lines_of(folders))
      if (const auto value = vdf_line_value(line, "path"); value && !holds_nul(*value))
        libraries.emplace_back(replace_all(*value, "\\\\", "\\"));
    for (const fs::path& library : libraries) {
      // Skips relative library paths and folders already seen under another root.
      if (!library.is_absolute() || !first_visit(library)) continue;
      const fs::path candidate =
          library / "steamapps" / "common" / install_folder(library) / "game" / "csgo" / archive_name;
      std::error_code ec;
      // The first regular file wins, so earlier roots and libraries take precedence; an error from
      // the check counts as not found.
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

// Tries the given path as the archive itself, then as the folder holding it, the game's install
// folder, and its "game" subfolder. For "/games/cs2", the first two fail the filename or header
// check, and /games/cs2/game/csgo/pak01_dir.vpk is returned if its header is valid. A candidate
// whose filename differs is never opened.
Result<fs::path> validate_cs2_folder(std::string_view path_text_in) {
  const fs::path path(path_text_in);
  // A relative path, or one holding a NUL, is refused before any file is touched.
  if (!path.is_absolute() || holds_nul(path_text_in)) return fail("Укажите полный путь к папке установленной CS2");
  const std::array<fs::path, 4> candidates{path, path / "pak01_dir.vpk", path / "game/csgo/pak01_dir.vpk",
                                           path / "csgo/pak01_dir.vpk"};
  for (const fs::path& candidate : candidates)
    if (candidate.filename() == archive_name && has_vpk_header(candidate)) return candidate;
  return fail("В этой папке не найден корректный архив CS2 — game/csgo/pak01_dir.vpk");
}

Status store_cs2_archive_path(const std::optional<fs::path>& archive) {
  return reg::save_registry_choice(settings_key, archive_value,
                                   archive ? std::optional(path_text(*archive)) : std::nullopt);
}

// Parses a line of the form "key" "value" after leading whitespace. The key runs to the second
// quote; the value runs from the third quote to the fourth, or to the end of the line when the
// fourth is missing. For a line with key "path" and value "/mnt/games", asking for "path" returns
// /mnt/games. The key match ignores ASCII case, and an empty value gives nothing.
std::optional<std::string> vdf_line_value(std::string_view line, std::string_view key) {
  line = platform::trim_unicode_whitespace_start(line);
  if (line.empty() || line.front() != '"') return std::nullopt;
  const std::size_t key_end = line.find('"', 1);
  if (key_end == std::string_view::npos) return std::nullopt;
  const std::size_t value_start = line.find('"', key_end + 1);
  if (value_start == std::string_view::npos) return std::nullopt;
  const std::size_t value_end = line.find('"', value_start + 1);
  const std::string_view found_key = line.substr(1, key_end - 1);
  const std::string_view value = line.substr(
      value_start + 1, value_end == std::string_view::npos ? std::string_view::npos : value_end - value_start - 1);
  if (!equal_ascii_case_insensitive(found_key, key) || value.empty()) return std::nullopt;
  return std::string(value);
}

Cs2ArchiveStatus make_cs2_archive_status(const fs::path& archive, bool automatic) {
  fs::path folder = archive;
  for (int level = 0; level < 3; ++level) {
    const fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) {
      folder = archive;  // fewer than three ancestors
      break;
    }
    folder = parent;
  }
  return Cs2ArchiveStatus{status_path(archive), status_path(folder), automatic};
}

std::string serialize_cs2_archive_status(const std::optional<Cs2ArchiveStatus>& status) {
  if (!status) return "null";
  // The paths are written lossily (see path_text), so the record writer never refuses them.
  return records::write_text(*status).value();
}

// A saved choice is reported with automatic false and stops the search; Steam is searched only
// when there is no valid saved choice.
std::optional<Cs2ArchiveStatus> steam_assets() {
  if (const auto saved = saved_cs2_archive_path()) return make_cs2_archive_status(*saved, false);
  if (const auto found = find_cs2_archive()) return make_cs2_archive_status(*found, true);
  return std::nullopt;
}

Result<std::optional<Cs2ArchiveStatus>> set_cs2_folder(const std::optional<std::string>& path) {
  if (!path) {
    // The stored choice must be cleared before the search runs; otherwise steam_assets would keep
    // preferring the old choice.
    if (auto stored = store_cs2_archive_path(std::nullopt); !stored) return fail(stored.error());
    if (const auto found = find_cs2_archive()) return make_cs2_archive_status(*found, true);
    return std::optional<Cs2ArchiveStatus>();
  }
  // Trims whitespace and then every leading and trailing quote, so a pasted "/games/cs2" in quotes
  // reaches validation bare.
  std::string_view text = platform::trim_unicode_whitespace(*path);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // Validation runs before saving, so a rejected path never replaces the stored choice.
  auto archive = validate_cs2_folder(text);
  if (!archive) return fail(archive.error());
  if (auto stored = store_cs2_archive_path(*archive); !stored) return fail(stored.error());
  return make_cs2_archive_status(*archive, false);
}

// Picks the dialog texts by language and returns the picker's result unchanged, a cancel included.
Result<std::optional<std::string>> choose_cs2_folder(bool english, const FolderPicker& picker) {
  const FolderPickerTexts texts = english ? FolderPickerTexts{"Installed CS2 folder", "Select folder"}
                                          : FolderPickerTexts{"Папка установленной CS2", "Выбрать папку"};
  return picker(texts, english);
}

}  // namespace velmora::steam

VELMORA_RECORD_IO(velmora::steam::Cs2ArchiveStatus);
