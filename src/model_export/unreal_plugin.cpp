/*
 * Installs the Unreal plug-in from the carried texts into a project chosen by the user. The
 * project folder and its Plugins folder are first made canonical, so that a link inside either one
 * is detected by comparing paths. If nothing sits at the target, the files are written into a
 * staging folder in Plugins and published in one step. If a plug-in is already there, each
 * non-script file must match its carried text byte for byte. The script is kept, upgraded or
 * refused through write_unreal_script.
 */
#include "model_export/unreal_plugin.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "model_export/carried_texts.h"
#include "model_export/export_counter.h"
#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unicode.h"

namespace velmora::model_export {
namespace {

namespace fs = std::filesystem;

constexpr const char* invalid_utf8_text = "stream did not contain valid UTF-8";
constexpr const char* plugin_name = "VelmoraImporter";

struct PluginFile {
  const char* relative;  // under the plug-in folder
  const char* carried;   // under carried/
};
// Each entry pairs a path inside the installed plug-in with the key of its carried text; the
// fourth entry is the import script, the only file that may differ.
constexpr std::array<PluginFile, 4> plugin_files{{
    {"VelmoraImporter.uplugin", "unreal/VelmoraImporter.uplugin"},
    {"Content/Python/init_unreal.py", "unreal/init_unreal.py"},
    {"Content/Python/velmora_editor.py", "unreal/velmora_editor.py"},
    {"Content/Python/velmora_unreal.py", "unreal/velmora_unreal.py"},
}};
constexpr const PluginFile& script_file = plugin_files[3];

// A key with no carried text gives an empty view, so that file is written or compared as empty.
std::string_view carried(const PluginFile& file) { return carried_text(file.carried).value_or(""); }

std::string system_text(int error) { return platform::system_message(error); }

// A regular file (not a link, not a folder) with the extension "uproject" in any letter case,
// directly in the folder.
bool holds_project_file(const fs::path& folder, std::error_code& ec) {
  fs::directory_iterator entries(folder, ec);
  if (ec) return false;
  // The loop works on a copy of the iterator; an error while advancing ends the scan quietly with
  // false rather than reporting a failure.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      break;
    }
    std::error_code entry_ec;
    // symlink_status describes the entry itself, so a link named x.uproject does not count even
    // when it points to a regular file.
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(status)) continue;
    if (platform::ascii_equal_ignoring_case(it->path().extension().native(), ".uproject")) return true;
  }
  return false;
}

// Creates the file (never through a link, never over an existing one), writes it whole and flushes it.
Status write_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL together with O_NOFOLLOW makes the open fail on any existing entry, including a
  // dangling link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_text(errno));
  int error = platform::write_all(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return fail(system_text(error));
  return {};
}

// The path resolves to itself: neither it nor a folder on the way is a link.
bool resolves_to_itself(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  // The caller must pass an absolute, lexically normal path; otherwise it never equals its
  // canonical form and this returns false.
  return !ec && canonical == path;
}

std::optional<std::string> read_whole(const fs::path& path, int& error) {
  platform::UniqueFd fd = platform::open_regular_file(path);
  if (!fd.valid()) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  // A read shorter than the buffer is taken as the end of the file, so a file of exactly 65536
  // bytes needs one more read, which returns 0.
  for (;;) {
    const ssize_t n = platform::read_full(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      error = errno;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buffer) return bytes;
  }
}

bool matches_carried(const fs::path& target, const PluginFile& file) {
  const fs::path path = target / file.relative;
  if (!resolves_to_itself(path)) return false;
  int error = 0;
  // An unreadable or missing file counts as a mismatch; the error code is dropped.
  const auto bytes = read_whole(path, error);
  return bytes && *bytes == carried(file);
}

// For example, process 4321 with counter 7 gives "4321-7". The pid separates processes and the
// counter separates calls within one process.
std::string staging_suffix() { return std::to_string(::getpid()) + "-" + std::to_string(next_export_counter()); }

Status stage_unreal_plugin(const fs::path& staging, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(staging / "Content" / "Python", ec);
  if (ec) return fail(system_text(ec.value()));
  for (const PluginFile& file : plugin_files)
    if (auto written = write_new_file(staging / file.relative, carried(file)); !written) return written;
  // No-replace: a folder that appeared since the check is never overwritten, not even an empty one.
  return platform::publish_dir_no_replace(staging, target);
}

}  // namespace

std::string no_project_text(bool english) {
  return english ? "Choose the folder containing your .uproject file." : "Выберите папку с файлом .uproject.";
}

std::string different_plugin_text(bool english) {
  return english ? "A different VelmoraImporter is already in this project's Plugins folder."
                 : "В папке Plugins этого проекта уже есть другая версия VelmoraImporter.";
}

std::string normalized_script_digest(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  // Only a CR directly followed by LF is dropped, so "a\r\nb\r" becomes "a\nb\r" before hashing.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) normalized += text[i];
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(normalized.data(), normalized.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte becomes two lower-case hex digits, high nibble first, so 0xAB gives "ab"; SHA-256
    // yields 64 characters.
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xF];
  }
  return hex;
}

Status install_fresh_unreal_plugin(const fs::path& plugins, const fs::path& target) {
  const fs::path staging = plugins / (std::string(unreal_staging_prefix) + staging_suffix());
  // mkdir fails if the name already exists, so the staging folder is always a new one.
  if (::mkdir(staging.c_str(), 0755) != 0) return fail(system_text(errno));
  auto staged = stage_unreal_plugin(staging, target);
  if (!staged) {
    // Only our own staging folder, never something a link leads to.
    std::error_code ec;
    // A leftover that cannot be removed is left in place; the staging error is still returned.
    if (staging.parent_path() == plugins && fs::canonical(staging, ec) == staging && !ec) fs::remove_all(staging, ec);
    return staged;
  }
  return {};
}

Result<bool> write_unreal_script(const fs::path& script, std::string_view current_text) {
  const std::string_view current_script = carried(script_file);
  // An exact match needs no write and reports that the script was kept.
  if (current_text == current_script) return true;
  if (normalized_script_digest(current_text) != earlier_unreal_script_digest) return false;
  fs::path staging = script;
  // "velmora_unreal.py" becomes "velmora_unreal.4321-7.tmp" in the same folder, so the rename
  // below stays on one file system and replaces the script in a single step.
  staging.replace_extension(staging_suffix() + ".tmp");
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_text(errno));
  int error = platform::write_all(fd, current_script);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(staging.c_str(), script.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(staging.c_str());
    return fail(system_text(error));
  }
  return true;
}

Result<fs::path> install_unreal_plugin_files(const fs::path& chosen, bool english) {
  std::error_code ec;
  const fs::path project = fs::canonical(chosen, ec);
  if (ec) return fail(system_text(ec.value()));
  const bool has_project = holds_project_file(project, ec);
  if (ec) return fail(system_text(ec.value()));
  if (!has_project) return fail(no_project_text(english));

  const fs::path plugins = project / "Plugins";
  fs::create_directories(plugins, ec);
  if (ec) return fail(system_text(ec.value()));
  const fs::path resolved = fs::canonical(plugins, ec);
  if (ec) return fail(system_text(ec.value()));
  // Because project is canonical, a Plugins link that points elsewhere canonicalises to a
  // different path and is refused here.
  if (resolved != plugins) return fail(plugins_outside_text);

  const fs::path target = plugins / plugin_name;
  struct stat info {};
  // Any lstat failure, not only a missing entry, leads to a fresh install; its no-replace publish
  // is what then keeps an existing folder in place.
  if (::lstat(target.c_str(), &info) != 0) {
    if (auto installed = install_fresh_unreal_plugin(plugins, target); !installed) return fail(installed.error());
    return target;
  }

  if (!resolves_to_itself(target)) return fail(different_plugin_text(english));
  for (const PluginFile& file : plugin_files)
    if (&file != &script_file && !matches_carried(target, file)) return fail(different_plugin_text(english));
  const fs::path script = target / script_file.relative;
  if (!resolves_to_itself(script)) return fail(different_plugin_text(english));
  int error = 0;
  const auto text = read_whole(script, error);
  if (!text) return fail(system_text(error));
  // The message matches the wording used elsewhere for undecodable text; the script is never
  // compared once this check fails.
  if (!platform::is_valid_utf8(*text)) return fail(invalid_utf8_text);
  auto kept = write_unreal_script(script, *text);
  if (!kept) return fail(std::move(kept.error()));
  if (!*kept) return fail(different_plugin_text(english));
  return target;
}

}  // namespace velmora::model_export
