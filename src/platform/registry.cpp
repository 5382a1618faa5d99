/*
 * Emulates the current user's registry with one JSON settings file. Each key path maps to named
 * values, and each value is stored as a type number and hex-encoded bytes; key and value names
 * match ignoring ASCII case. Reads load and check the whole file on every call and take no lock,
 * and a damaged or oversize file reads as empty. Every change goes through modify_settings, which
 * makes the private folder, holds a thread mutex and a flock on that folder, reloads the file,
 * applies the change and replaces the file through a synced staging file and a rename. Failures
 * come back as Windows error codes, which registry_error_text puts into words.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/json_text.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Folder name under the config base; settings_file_path joins it with settings_file_name.
constexpr const char* app_identifier = "com.velmora.viewer";
constexpr const char* settings_file_name = "settings.json";
constexpr int settings_format = 1;
// 16 MiB. A larger file reads as damaged, and no write produces one this large.
constexpr std::uintmax_t settings_size_limit = 16u << 20;
// Nesting a read accepts, as deep as the records reader goes (records/json_text.h): the indented
// rewrite of a deeper file grows with the square of its depth.
constexpr int settings_depth_limit = 127;

// Registry names compare case-insensitively (ASCII), as they do on Windows.
bool same_name(std::string_view a, std::string_view b) { return ascii_equal_ignoring_case(a, b); }

// Maps an errno value from a filesystem call to the nearest Windows code. Anything unlisted
// becomes error_write_fault, including EEXIST from the exclusive staging open.
RegistryError error_from_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return error_path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return error_access_denied;
    case ENOSPC:
    case EDQUOT:
      return error_disk_full;
    case EISDIR:  // only the rename onto the settings file's name meets a folder
      return error_directory;
    default:
      return error_write_fault;
  }
}

// Two lowercase digits per byte, high nibble first, so 0xA5 becomes "a5". hex_decode accepts only
// this lowercase form.
std::string hex_encode(std::span<const std::uint8_t> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (const std::uint8_t b : data) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

// Inverse of hex_encode. It gives nullopt for an odd length or for any character outside 0-9 and
// a-f, so uppercase digits make well_formed reject the whole file.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

// The settings document: {"format":1,"currentUser":{"<key path>":{"<value name>":{"type":N,"data":"hex"}}}}.
// Only the current user has a store; the machine-wide part of the registry has no Linux counterpart.
struct Settings {
  json document = json{{"format", settings_format}, {"currentUser", json::object()}};
  // The file is present but rejected: oversize, nested too deep, not JSON, or the wrong shape. The
  // document stays the empty default, and the next write moves the file aside.
  bool damaged = false;
  bool unreadable = false;  // present but not readable: never overwritten blindly
};

// Checks every entry down to each value, so later readers can take "type" as unsigned and decode
// "data" without checking again.
bool well_formed(const json& document) {
  if (!document.is_object() || document.value("format", 0) != settings_format) return false;
  const auto user = document.find("currentUser");
  if (user == document.end() || !user->is_object()) return false;
  for (const auto& [path, values] : user->items()) {
    if (!values.is_object()) return false;
    for (const auto& [name, value] : values.items()) {
      if (!value.is_object() || !value.contains("type") || !value["type"].is_number_unsigned() ||
          !value.contains("data") || !value["data"].is_string() ||
          !hex_decode(value["data"].get_ref<const std::string&>()))
        return false;
    }
  }
  return true;
}

// Bytes that dump(2) adds to the compact text (a line break and an indent of two spaces a level
// before each member and before a closing bracket, a space after each key's colon), counted
// without building the indented text.
std::uintmax_t indentation_bytes(const json& value, std::uintmax_t depth) {
  // Scalars and empty containers dump the same in both forms, so they add nothing.
  if (!value.is_structured() || value.empty()) return 0;
  // Example: {"a":1} at depth 0 gives 1 here, for the line break before the closing brace. It adds
  // per_member 1+2+1 = 4, for the line break, two spaces and the space after the colon. The total
  // is 5, the length difference between {"a":1} and its indented form.
  std::uintmax_t bytes = 1 + 2 * depth;
  const std::uintmax_t per_member = 1 + 2 * (depth + 1) + (value.is_object() ? 1 : 0);
  for (const json& member : value) bytes += per_member + indentation_bytes(member, depth + 1);
  return bytes;
}

// The file's text: indented for people to read, unless that would outgrow what a read accepts.
std::string settings_text(const json& document) {
  std::string compact = document.dump() + "\n";
  // Compact text is kept when the indented form would pass settings_size_limit; modify_settings
  // then checks the compact size itself.
  if (compact.size() + indentation_bytes(document, 0) > settings_size_limit) return compact;
  return document.dump(2) + "\n";
}

Settings load_settings(const fs::path& file) {
  Settings settings;
  std::error_code ec;
  (void)fs::file_size(file, ec);
  // Any failure to take the size, a missing file included, leaves the empty default with neither
  // flag set. A folder at the file's name therefore also reads as empty here.
  if (ec) return settings;  // no file yet: nothing saved
  // The size and type are taken again from the descriptor: a pipe swapped in since would hang the open.
  const UniqueFd in = open_regular_file(file);
  if (!in.valid()) {
    // ENOENT means the file vanished after the size check, so it counts as absent. Any other
    // failure marks it unreadable, and modify_settings then refuses to replace it.
    if (errno != ENOENT) settings.unreadable = true;
    return settings;
  }
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) {
    settings.unreadable = true;
    return settings;
  }
  // Uses the size from the descriptor, not the one taken by name.
  if (static_cast<std::uintmax_t>(info.st_size) > settings_size_limit) {
    settings.damaged = true;
    return settings;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t got = read_full(in.get(), bytes.data(), bytes.size());
  if (got < 0) {
    settings.unreadable = true;
    return settings;
  }
  // The file may have shrunk since fstat, so only the bytes actually read are parsed.
  bytes.resize(static_cast<std::size_t>(got));
  // Depth is measured on the raw text before parsing, so a deeply nested file never reaches the
  // parser.
  if (nested_deeper_than(bytes, settings_depth_limit)) {
    settings.damaged = true;
    return settings;
  }
  // The non-throwing parse: bad JSON yields a discarded value rather than an exception.
  json parsed = json::parse(bytes, nullptr, false);
  if (parsed.is_discarded() || !well_formed(parsed)) {
    settings.damaged = true;
    return settings;
  }
  settings.document = std::move(parsed);
  return settings;
}

// Scans linearly for the first stored path equal to `path` ignoring ASCII case; local_machine
// never has values. The pointer stays valid only while the document is not restructured.
json* find_key(Settings& settings, RegistryRoot root, std::string_view path) {
  if (root != RegistryRoot::current_user) return nullptr;
  for (auto& [stored, values] : settings.document["currentUser"].items())
    if (same_name(stored, path)) return &values;
  return nullptr;
}

// A key exists when it was created or when a created key lies below it, as parents do on Windows.
bool key_exists(Settings& settings, RegistryRoot root, std::string_view path) {
  if (root != RegistryRoot::current_user) return false;
  // The empty path names the root itself, which always exists for the current user.
  if (path.empty()) return true;
  for (auto& [stored, values] : settings.document["currentUser"].items()) {
    if (same_name(stored, path)) return true;
    // Example: path "Software" matches a stored "Software\\Velmora", because the stored path has a
    // backslash right after the prefix. "Soft" does not match, since the next stored character is
    // 'w'.
    if (stored.size() > path.size() && stored[path.size()] == '\\' &&
        same_name(std::string_view(stored).substr(0, path.size()), path))
      return true;
  }
  return false;
}

// Value names match ignoring ASCII case; the empty name is the default value.
json* find_value(json& values, std::string_view name) {
  for (auto& [stored, value] : values.items())
    if (same_name(stored, name)) return &value;
  return nullptr;
}

bool valid_subkey(std::string_view path) {
  // Windows refuses a leading separator; empty segments name nothing.
  if (!path.empty() && path.front() == '\\') return false;
  return path.find("\\\\") == std::string_view::npos;
}

// Writes `bytes` under `name` in the open folder: exclusive staging file, fsync, rename, folder fsync.
int write_atomically(int dir_fd, const std::string& name, std::string_view bytes) {
  const std::string stage = staging_name(file_stage_prefix);
  // The staging file is created exclusively with mode 0600 and without following a link. The file
  // replaced by the rename is therefore never partly written.
  const int fd = ::openat(dir_fd, stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A failing close still reports an error, since write errors can surface there.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir_fd, stage.c_str(), dir_fd, name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir_fd, stage.c_str(), 0);
    return error;
  }
  ::fsync(dir_fd);
  return 0;
}

// One writer at a time, within the process and between processes (a lock on the folder itself).
std::mutex write_mutex;

template <class Change>
RegistryResult<void> modify_settings(Change change) {
  // Steps run in a fixed order: make the folders, lock, reload, change, check the size, set a
  // damaged file aside, write. Reloading under the lock lets a change build on writes that other
  // processes made meanwhile.
  const fs::path file = settings_file_path();
  if (file.empty()) return std::unexpected(error_path_not_found);
  std::error_code ec;
  // Creates only the config base. The app folder is made next with mkdir, so it gets mode 0700
  // rather than the default.
  fs::create_directories(file.parent_path().parent_path(), ec);
  if (ec) return std::unexpected(error_from_errno(ec.value()));
  // The settings are the user's own: a private folder.
  if (::mkdir(file.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(error_from_errno(errno));
  std::lock_guard guard(write_mutex);
  // This descriptor carries the flock. The lock and the descriptor are both released when `folder`
  // goes out of scope.
  const UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::unexpected(error_from_errno(errno));
  if (retry_on_eintr([&] { return ::flock(folder.get(), LOCK_EX); }) != 0)
    return std::unexpected(error_from_errno(errno));
  Settings settings = load_settings(file);
  // A file that exists but cannot be read is left alone rather than overwritten with only the new
  // change.
  if (settings.unreadable) return std::unexpected(error_access_denied);
  // A failed change returns its error, and nothing is written.
  if (auto changed = change(settings); !changed) return changed;
  // Never a file the next read would refuse, which would lose every value in it.
  const std::string text = settings_text(settings.document);
  if (text.size() > settings_size_limit) return std::unexpected(error_write_fault);
  if (settings.damaged) {
    // The damaged file reads as empty; keep it beside the new one for inspection.
    const std::string kept = std::string(settings_file_name) + ".damaged";
    // Replaces any older .damaged file of the same name.
    if (::renameat(folder.get(), settings_file_name, folder.get(), kept.c_str()) != 0)
      return std::unexpected(error_from_errno(errno));
  }
  if (const int error = write_atomically(folder.get(), settings_file_name, text))
    return std::unexpected(error_from_errno(error));
  return {};
}

// True when the key's access includes set_value. key_all_access and key_write include it; key_read
// does not.
bool can_set_values(const RegistryKey& key) { return (key.access & registry_access::set_value) != 0; }

}  // namespace

// A relative XDG_CONFIG_HOME is ignored in favour of ~/.config. A relative or unset HOME then
// gives an empty path.
fs::path settings_file_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config != nullptr && fs::path(config).is_absolute()) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !fs::path(home).is_absolute()) return {};
    base = fs::path(home) / ".config";
  }
  return base / app_identifier / settings_file_name;
}

// Options are ignored, and the access is only recorded for later write checks. Reads the file
// without the lock, so a key that exists only as the parent of a created key also opens.
RegistryResult<RegistryKey> open_registry_key(RegistryRoot parent, std::string_view subkey, std::uint32_t,
                                              std::uint32_t access) {
  if (!valid_subkey(subkey)) return std::unexpected(error_file_not_found);
  const fs::path file = settings_file_path();
  if (file.empty()) return std::unexpected(error_file_not_found);
  Settings settings = load_settings(file);
  if (!key_exists(settings, parent, subkey)) return std::unexpected(error_file_not_found);
  return RegistryKey{parent, std::string(subkey), access};
}

RegistryResult<CreatedRegistryKey> create_registry_key(RegistryRoot parent, std::string_view subkey, std::uint32_t,
                                                       std::uint32_t access) {
  // Only the current user can have keys created. local_machine is refused as access denied here,
  // while opening it reports not found.
  if (parent != RegistryRoot::current_user) return std::unexpected(error_access_denied);
  if (!valid_subkey(subkey) || subkey.empty()) return std::unexpected(error_file_not_found);
  bool created = false;
  auto result = modify_settings([&](Settings& settings) -> RegistryResult<void> {
    // A stored key that matches ignoring case counts as existing, so it is not duplicated and
    // `created` stays false. The returned key keeps the caller's spelling, which later lookups
    // still match.
    if (find_key(settings, parent, subkey) == nullptr) {
      settings.document["currentUser"][std::string(subkey)] = json::object();
      created = true;
    }
    return {};
  });
  if (!result) return std::unexpected(result.error());
  return CreatedRegistryKey{RegistryKey{parent, std::string(subkey), access}, created};
}

RegistryResult<std::string> read_registry_value(const RegistryKey& key, std::string_view name) {
  const fs::path file = settings_file_path();
  if (file.empty()) return std::unexpected(error_file_not_found);
  Settings settings = load_settings(file);
  json* values = find_key(settings, key.root, key.path);
  json* value = values ? find_value(*values, name) : nullptr;
  if (value == nullptr) return std::unexpected(error_file_not_found);
  // well_formed already proved "type" unsigned and "data" valid hex, so neither is checked again
  // here.
  const auto type = (*value)["type"].get<std::uint64_t>();
  if (type > registry_type::qword) return std::unexpected(error_bad_file_type);
  if (type != registry_type::sz && type != registry_type::expand_sz && type != registry_type::multi_sz)
    return std::unexpected(error_bad_file_type);
  const auto data = hex_decode((*value)["data"].get_ref<const std::string&>());
  // Example for REG_MULTI_SZ: stored data for "a\0b\0\0" decodes to "a\0b\0\0". The trailing NULs
  // are dropped to give "a\0b", and the inner NUL becomes a line break, giving "a\nb".
  std::string text = utf16le_to_utf8(*data);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (type == registry_type::multi_sz)
    for (char& c : text)
      if (c == '\0') c = '\n';
  return text;
}

RegistryResult<void> write_registry_raw_value(const RegistryKey& key, std::string_view name, std::uint32_t type,
                                              std::span<const std::uint8_t> data) {
  // Access is checked first, so a key without set_value fails without touching the file.
  if (!can_set_values(key) || key.root != RegistryRoot::current_user) return std::unexpected(error_access_denied);
  return modify_settings([&](Settings& settings) -> RegistryResult<void> {
    json* values = find_key(settings, key.root, key.path);
    if (values == nullptr) return std::unexpected(error_file_not_found);  // the key was deleted meanwhile
    json entry{{"type", type}, {"data", hex_encode(data)}};
    // Replacing a value keeps its stored spelling of the name; only a new value takes the caller's
    // spelling.
    if (json* existing = find_value(*values, name))
      *existing = std::move(entry);
    else
      (*values)[std::string(name)] = std::move(entry);
    return {};
  });
}

RegistryResult<void> write_registry_value(const RegistryKey& key, std::string_view name, std::string_view text) {
  std::vector<std::uint8_t> data = utf8_to_utf16le(text);
  // The two zero bytes are the UTF-16 NUL terminator, which read_registry_value strips again.
  data.push_back(0);
  data.push_back(0);
  return write_registry_raw_value(key, name, registry_type::sz, data);
}

RegistryResult<void> delete_registry_value(const RegistryKey& key, std::string_view name) {
  if (!can_set_values(key) || key.root != RegistryRoot::current_user) return std::unexpected(error_access_denied);
  // Absent values are reported without rewriting the file.
  const fs::path file = settings_file_path();
  if (file.empty()) return std::unexpected(error_file_not_found);
  {
    // Checked without the lock, so a missing value gives error_file_not_found with no write.
    Settings current = load_settings(file);
    json* values = find_key(current, key.root, key.path);
    if (values == nullptr || find_value(*values, name) == nullptr) return std::unexpected(error_file_not_found);
  }
  return modify_settings([&](Settings& settings) -> RegistryResult<void> {
    // Checked again under the lock, since the key or value may have gone between the two loads.
    json* values = find_key(settings, key.root, key.path);
    if (values == nullptr) return std::unexpected(error_file_not_found);
    for (auto it = values->begin(); it != values->end(); ++it) {
      if (same_name(it.key(), name)) {
        values->erase(it);
        return {};
      }
    }
    return std::unexpected(error_file_not_found);
  });
}

RegistryResult<void> write_or_delete_registry_value(const RegistryKey& key, std::string_view name,
                                                    const std::optional<std::string>& text) {
  if (text) return write_registry_value(key, name, *text);
  auto deleted = delete_registry_value(key, name);
  // An already missing value counts as deleted; every other error is passed on.
  if (!deleted && deleted.error() == error_file_not_found) return {};
  return deleted;
}

Status save_registry_choice(std::string_view path, std::string_view name, const std::optional<std::string>& text) {
  // Opened with key_all_access, which includes set_value, so the write or delete can proceed. The
  // file is rewritten even when the key already exists.
  const auto key = create_registry_key(RegistryRoot::current_user, path, 0, registry_access::key_all_access);
  const auto stored = key ? write_or_delete_registry_value(key->key, name, text) : std::unexpected(key.error());
  if (stored) return {};
  const fs::path file = settings_file_path();
  // Without a home folder there is no file to name.
  if (file.empty()) return fail(registry_error_text(stored.error()));
  return fail(settings_save_failure_text(file, registry_error_text(stored.error())));
}

std::string settings_save_failure_text(const fs::path& file, std::string_view cause) {
  return "Could not save the settings file " + file.string() + ": " + std::string(cause);
}

std::string registry_error_text(RegistryError error) {
  // The folder case returns the system's text alone, without the "(os error N)" suffix that the
  // other codes get.
  if (error == error_directory) return system_message(EISDIR);
  // Default wording, also used for any code not listed below, such as error_write_fault.
  const char* text = "The system cannot write to the specified device.";
  switch (error) {
    case error_file_not_found:
      text = "The system cannot find the file specified.";
      break;
    case error_path_not_found:
      text = "The system cannot find the path specified.";
      break;
    case error_access_denied:
      text = "Access is denied.";
      break;
    case error_disk_full:
      text = "There is not enough space on the disk.";
      break;
    case error_bad_file_type:
      text = "The file type being saved or retrieved has been blocked.";
      break;
  }
  // Example: error_access_denied gives "Access is denied. (os error 5)".
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

}  // namespace velmora::platform
