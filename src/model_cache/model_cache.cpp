/*
 * Keeps model entries in folders named by key directly under a cache root, and computes the
 * archive stamps that go into those keys. A store first builds an entry in a staging folder from
 * create_cache_staging_dir. It then checks model.glb, writes entry.json and syncs the tree to
 * disk. Finally it publishes the folder at the key by a no-replace rename, or by an exchange when
 * replacing. When a concurrent store of the same key publishes first, its entry is kept if it is
 * usable. Reads resolve names canonically and accept only regular files directly in their folder,
 * within a byte limit.
 */
#include "model_cache/model_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>

#include <fmt/format.h>

#include "glb/glb_bytes.h"
#include "model_cache/entry_files.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/siphash.h"
#include "platform/unique_fd.h"
#include "records/record_io.h"

namespace velmora::model_cache {

using platform::siphash13_zero_key;
using platform::SipHasher;

namespace {

namespace fs = std::filesystem;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Allows 1 to 64 characters, each a hex digit or a dash. A key therefore has no slash or dot and
// cannot name a nested or parent path.
bool is_valid_key(std::string_view key) {
  if (key.empty() || key.size() > 64) return false;
  for (const char c : key)
    if (!is_hex_digit(c) && c != '-') return false;
  return true;
}

// The canonical child must sit directly in the canonical parent; a link leading anywhere else,
// or up to the file-system root, is refused.
bool is_direct_child(const fs::path& child, const fs::path& parent) {
  if (child == child.root_path() || !child.has_parent_path()) return false;
  return child.parent_path() == parent;
}

// O_NOFOLLOW refuses a link as the last component, and O_TRUNC discards older contents.
Status write_whole_file(const fs::path& path, std::string_view bytes) {
  platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(platform::system_message(errno));
  if (const int error = platform::write_all(file.get(), bytes)) return fail(platform::system_message(error));
  return {};
}

// A plain file or a link at a key's place is no entry, yet it would refuse every store: it is
// unlinked (a link itself, never what it leads to). unlink refuses folders, so a folder that a
// racing store has just published stays. True when a folder is at the place.
Result<bool> clear_key_place(const fs::path& place) {
  struct stat info {};
  if (::lstat(place.c_str(), &info) != 0) {
    // Nothing at the place means there is nothing to clear.
    if (errno == ENOENT) return false;
    return fail(platform::system_message(errno));
  }
  if (S_ISDIR(info.st_mode)) return true;
  if (::unlink(place.c_str()) != 0 && errno != ENOENT) return fail(platform::system_message(errno));
  return false;
}

}  // namespace

// A name made only of dots, such as "..", passes here. resolve_asset_path refuses it later,
// because its canonical form is not directly in the folder.
bool is_valid_asset_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Both paths are made canonical so that links are followed before the direct-child test. A key
// that links outside the root, or to a file, is refused. A missing key folder fails with the error
// text from canonical.
Result<fs::path> cache_key_dir(const fs::path& root, std::string_view key) {
  if (!is_valid_key(key)) return fail("invalid key");
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return fail(ec.message());
  fs::path folder = fs::canonical(canonical_root / key, ec);
  if (ec) return fail(ec.message());
  if (!is_direct_child(folder, canonical_root) || !fs::is_directory(folder, ec)) return fail("invalid cache directory");
  return folder;
}

Result<fs::path> resolve_asset_path(const fs::path& folder, std::string_view name) {
  if (!is_valid_asset_name(name)) return fail("invalid asset name");
  std::error_code ec;
  fs::path file = fs::canonical(folder / name, ec);
  if (ec) return fail(ec.message());
  // Only regular files: a folder, a device or a pipe (which would block the read) is refused.
  if (!is_direct_child(file, folder) || !fs::is_regular_file(file, ec)) return fail("invalid asset location");
  return file;
}

Result<std::string> read_file_limited(const fs::path& path, std::uint64_t limit) {
  // Checked again on the descriptor: the name may have become a pipe since it was resolved.
  platform::UniqueFd file = platform::open_regular_file(path);
  if (file.get() < 0) return fail(platform::system_message(errno));
  return read_limited(file.get(), limit);
}

// Reads at most limit+1 bytes, so an oversized input is detected without reading it all. With
// limit 10, a 10-byte file ends at EOF and passes, while a larger one stops at 11 bytes and fails.
// The fstat size only sizes the reservation; the loop itself ends at EOF or at the cap.
Result<std::string> read_limited(int fd, std::uint64_t limit) {
  const std::uint64_t cap = limit + 1;
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), cap)));
  char buffer[65536];
  while (bytes.size() < cap) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, cap - bytes.size()));
    const ssize_t got = platform::read_full(fd, buffer, want);
    if (got < 0) return fail(platform::system_message(errno));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > limit) return fail("asset too large");
  return bytes;
}

bool is_valid_glb_file(const fs::path& path) {
  platform::UniqueFd file = platform::open_regular_file(path);
  return file.valid() && is_valid_glb(file.get());
}

// Checks only the 12-byte header against the descriptor's size. The declared length must be at
// least 20, no more than kModelFileLimit, and equal to the file size. A file that is cut short or
// has grown fails; its chunks are not walked.
bool is_valid_glb(int fd) {
  char bytes[12];
  if (platform::read_full_at(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  const auto header = glb::read_glb_file_header(std::string_view(bytes, sizeof bytes));
  return header && header->magic == glb::kGlbMagic && header->version == 2 && header->length >= 20 &&
         header->length <= kModelFileLimit && static_cast<std::uint64_t>(info.st_size) == header->length;
}

// Accepts the fixed head, then one or more decimal digits, a dash and exactly 40 hex digits, with
// nothing after them.
bool is_cache_entry_key(std::string_view key) {
  constexpr std::string_view kHead = "0000000000000002-e";
  if (!key.starts_with(kHead)) return false;
  const std::string_view rest = key.substr(kHead.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  for (const char c : rest.substr(0, dash))
    if (c < '0' || c > '9') return false;
  const std::string_view digest = rest.substr(dash + 1);
  if (digest.size() != 40) return false;
  for (const char c : digest)
    if (!is_hex_digit(c)) return false;
  return true;
}

Result<std::string> read_cache_entry_text(const fs::path& folder) {
  auto entry_path = resolve_asset_path(folder, "entry.json");
  if (!entry_path) return fail(entry_path.error());
  return read_file_limited(*entry_path, kCacheEntryFileLimit);
}

// The entry is usable only when its recorded key equals the folder's key and its model asset names
// a file that opens whole as a valid GLB.
Status check_cache_entry_model(const fs::path& folder, std::string_view key, std::string_view entry_key,
                               std::string_view model_asset, const std::map<std::string, std::string>& files) {
  const auto model = files.find(std::string(model_asset));
  if (model == files.end() || entry_key != key) return fail("invalid model entry");
  const auto model_file = open_entry_file(folder, model->second);
  if (!model_file || !is_valid_glb(model_file->get())) return fail("invalid model entry");
  return {};
}

Result<fs::path> create_cache_staging_dir(const fs::path& root) {
  // EEXIST triggers another attempt under a new staging name, up to 64 attempts. Any other mkdir
  // error fails at once.
  for (int attempt = 0;; ++attempt) {
    fs::path staging = root / platform::staging_name(cache_stage_prefix);
    if (::mkdir(staging.c_str(), 0777) == 0) return staging;
    if (errno != EEXIST || attempt >= 63) return fail(platform::system_message(errno));
  }
}

// The order matters: the model is checked first, then entry.json is written, then the tree is
// synced. Only after that does the folder become visible at the key.
Result<StoreOutcome> store_cache_entry(const fs::path& root, const fs::path& staging, std::string_view key,
                                       std::string_view entry_json, const CacheEntryUsable& winner_usable,
                                       ExistingKeyDir existing) {
  if (!is_valid_glb_file(staging / "model.glb")) return fail("Экспортёр не создал корректную 3D-модель");
  // The key names a folder directly in the root; anything else must not become a path.
  if (!is_valid_key(key)) return fail("invalid key");
  if (auto written = write_whole_file(staging / "entry.json", entry_json); !written)
    return fail("Не удалось сохранить модель: " + written.error());
  // Without this a crash soon after the rename can leave a published folder of empty files.
  if (auto flushed = platform::fsync_tree(staging); !flushed)
    return fail("Не удалось сохранить модель: " + flushed.error());
  return publish_cache_folder(root, staging, key, winner_usable, existing);
}

// When a folder already sits at the key and existing is not Replace, the no-replace publish fails.
// The result then depends on winner_usable.
Result<StoreOutcome> publish_cache_folder(const fs::path& root, const fs::path& staging, std::string_view key,
                                          const CacheEntryUsable& winner_usable, ExistingKeyDir existing) {
  if (!is_valid_key(key)) return fail("invalid key");
  const fs::path place = root / key;
  auto folder_there = clear_key_place(place);
  if (!folder_there) return fail("Не удалось сохранить модель в кэше: " + folder_there.error());
  if (*folder_there && existing == ExistingKeyDir::Replace) {
    // Deleting the old folder first would leave readers of the key with nothing meanwhile.
    if (auto swapped = platform::exchange_dirs(staging, place); !swapped)
      return fail("Не удалось обновить кэш: " + swapped.error());
    std::error_code ignored;
    // After the exchange, the staging path holds the old entry. Errors while removing it are
    // ignored.
    fs::remove_all(staging, ignored);
    return StoreOutcome::Stored;
  }
  auto published = platform::publish_dir_no_replace(staging, place);
  if (published) return StoreOutcome::Stored;
  // Another build of the same key won the race: its folder is complete, answer from it if usable.
  if (auto winner = cache_key_dir(root, key); winner && winner_usable && winner_usable(*winner))
    return StoreOutcome::WinnerKept;
  return fail("Не удалось сохранить модель в кэше: " + published.error());
}

// Reading, parsing and the model check run in that order. Only the first error is returned.
Result<records::CacheEntry> load_cache_entry(const fs::path& folder, std::string_view key) {
  auto text = read_cache_entry_text(folder);
  if (!text) return fail(std::move(text.error()));
  auto entry = records::read_text<records::CacheEntry>(*text);
  if (!entry) return fail(std::move(entry.error()));
  if (auto usable = check_cache_entry_model(folder, key, entry->result.key, entry->result.model, entry->files); !usable)
    return fail(std::move(usable.error()));
  return entry;
}

// The callback loads the folder that won a race into winner, so a kept winner is returned as its
// own entry. Otherwise the caller's entry is returned.
Result<records::CacheEntry> store_cache_entry(const fs::path& root, const fs::path& staging, std::string_view key,
                                              records::CacheEntry entry, ExistingKeyDir existing) {
  if (!is_valid_glb_file(staging / "model.glb")) return fail("Экспортёр не создал корректную 3D-модель");
  auto text = records::write_text(entry);
  if (!text) return fail("Не удалось записать индекс модели: " + text.error());
  std::optional<records::CacheEntry> winner;
  auto stored = store_cache_entry(
      root, staging, key, *text,
      [&](const fs::path& key_dir) {
        auto loaded = load_cache_entry(key_dir, key);
        if (!loaded) return false;
        winner = std::move(*loaded);
        return true;
      },
      existing);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored == StoreOutcome::WinnerKept && winner) return std::move(*winner);
  return entry;
}

// Splits the path on slashes and skips empty components and "." components that follow a slash.
// For example, "/a//./b" and "/a/b" both feed "a" and then "b". The component lengths are rotated
// into mixing, so "ab" and "a","b" give different values (rotr(2,2) against two steps of length
// 1).
std::uint64_t archive_stamp_hash(std::string_view path, std::uint64_t size, std::uint64_t file_time) {
  SipHasher hasher = siphash13_zero_key();
  // Components alone, so repeated separators and "." components do not change the stamp.
  std::uint64_t mixing = 0;
  auto feed = [&](std::string_view component) {
    hasher.write(component);
    mixing = std::rotr(mixing + component.size(), 2);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) feed(path.substr(start, i - start));
    start = i + 1;
    const std::string_view tail = path.substr(start);
    if (tail == "." || tail.starts_with("./")) start += 1;
  }
  if (start < path.size()) feed(path.substr(start));
  hasher.write_u64(mixing);
  hasher.write_u64(size);
  hasher.write_u64(file_time);
  return hasher.finish();
}

std::uint64_t chosen_decompiler_stamp(std::uint64_t archive_stamp, std::string_view program, std::uint64_t size,
                                      std::uint64_t file_time) {
  SipHasher hasher = siphash13_zero_key();
  hasher.write_u64(archive_stamp);
  hasher.write(program);
  // Hashes the previous stamp, the program path and its length, then the program's size and time,
  // in that order.
  hasher.write_u64(program.size());  // so the path's bytes cannot run into the numbers after it
  hasher.write_u64(size);
  hasher.write_u64(file_time);
  return hasher.finish();
}

std::uint64_t unix_to_file_time(std::int64_t seconds, std::int64_t nanoseconds) {
  constexpr std::int64_t kEpochDifference = 11'644'473'600;  // seconds from 1601 to 1970
  // Counts 100-nanosecond ticks; nanoseconds below 100 are dropped. Time zero gives
  // 116,444,736,000,000,000, and a negative result clamps to 0.
  const std::int64_t ticks = (seconds + kEpochDifference) * 10'000'000 + nanoseconds / 100;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

Result<ArchiveStamp> archive_stamp(const ArchiveLocator& saved_archive, const ArchiveLocator& find_archive) {
  // The saved locator is tried first and the finder only when it yields nothing. Either one may be
  // empty.
  std::optional<fs::path> archive = saved_archive ? saved_archive() : std::nullopt;
  if (!archive && find_archive) archive = find_archive();
  if (!archive) return fail("Архив установленной CS2 не найден в библиотеках Steam");
  // Looked at through a descriptor of its own: a pipe or device swapped in after the search reads as missing.
  const platform::UniqueFd file = platform::open_regular_file(*archive);
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0)
    return fail("Не удалось проверить архив CS2: " + platform::system_message(errno));
  const std::uint64_t file_time = unix_to_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  // Hashes the path text as found, so the same file reached by another spelling of its path gets a
  // different stamp.
  return ArchiveStamp{*archive,
                      archive_stamp_hash(archive->native(), static_cast<std::uint64_t>(info.st_size), file_time)};
}

// Gives 16 lowercase digits with leading zeros: 255 becomes "00000000000000ff".
std::string stamp_hex(std::uint64_t stamp) { return fmt::format("{:016x}", stamp); }

}  // namespace velmora::model_cache
