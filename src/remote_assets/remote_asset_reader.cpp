#include "remote_assets/remote_asset_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "asset_cache/gate.h"
#include "platform/atomic_file.h"
#include "platform/cache_folder.h"
#include "platform/data_dir.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/poisonable_lock.h"
#include "remote_assets/asset_check.h"
#include "remote_assets/sha256.h"
#include "remote_assets/vps_url.h"

namespace velmora::remote_assets {

using asset_cache::AssetCacheUse;
using asset_cache::touch_cache_file;
using net::BodySink;
using net::download_shared;
using net::DownloadProgress;
using net::HttpUrl;
using platform::PoisonableLock;
using platform::resolve_data_dir;

namespace {

namespace fs = std::filesystem;

constexpr const char* no_cache_folder_text = "Папка кэша VPS недоступна";
constexpr const char* queue_broken_text = "Очередь загрузок VPS недоступна";
constexpr const char* store_failed_text = "Не удалось сохранить ресурс VPS на диске: ";
constexpr const char* store_index_failed_text = "Не удалось сохранить индекс сервера: ";
constexpr const char* no_local_catalogue_text = "Локальная копия каталога ещё не загружена";

std::atomic<std::uint64_t> partial_counter{0};

// Cached files are read and hashed in pieces of this size.
constexpr std::size_t read_piece = std::size_t(1) << 20;

// Two downloads of one key never run at once; unrelated keys mostly take different locks.
PoisonableLock& download_lock(const std::string& key) {
  static std::array<PoisonableLock, 32> locks;
  const std::string digest = sha256_of(key);
  const int first_byte = std::stoi(digest.substr(0, 2), nullptr, 16);
  return locks[static_cast<std::size_t>(first_byte & 31)];
}

bool is_index_file(AssetKind kind, std::string_view url_path) {
  return kind == AssetKind::catalogue || kind == AssetKind::cachedcatalogue || url_path.ends_with("/components.json");
}

Result<fs::path> cache_root() {
  auto data = resolve_data_dir();
  if (!data) return fail(no_cache_folder_text);
  fs::path root = *data / "vps-assets-v1";
  if (auto real = platform::refuse_linked_folder(root); !real)
    return fail(std::string(no_cache_folder_text) + ": " + real.error());
  return root;
}

// A copy is only looked at in a real folder: through a link its touch and marker would land
// outside the cache.
bool in_real_folder(const fs::path& file) { return bool(platform::refuse_linked_folder(file.parent_path())); }

// The folder of a cache file (root / two digits / file), made when missing and never through a
// link. The root is the user's to mend; a link or anything else at the two digits is the cache's
// own damage and goes (a link itself, never what it leads to).
Result<platform::UniqueFd> open_file_folder(const fs::path& file) {
  const fs::path root = file.parent_path().parent_path();
  auto opened = platform::open_cache_folder(root.parent_path(), {root.filename().native()});
  if (!opened) return opened;
  return platform::open_own_folder_at(opened->get(), file.parent_path().filename().native());
}

// A cached copy, opened through its folders without following a link at any of them: a link where
// a copy belongs would hand out whatever file it leads to. Anything but a regular file in a copy's
// place (a link, a folder, a pipe) is damage and goes, so the next download takes its place.
platform::UniqueFd open_cached_file(const fs::path& file) {
  auto folder = open_file_folder(file);
  if (!folder) return platform::UniqueFd();
  platform::UniqueFd copy = platform::open_regular_file_at(folder->get(), file.filename().native());
  if (!copy.valid())
    (void)platform::remove_untrusted_at(folder->get(), file.filename().native(), platform::OwnEntry::file);
  return copy;
}

}  // namespace

Result<std::string> fetch_vps(const HttpUrl& url, AssetKind kind, const DownloadProgress& progress) {
  auto body = download_shared(url, asset_kind_cap(kind), asset_kind_deadline(kind), progress);
  if (!body) return body;
  if (auto checked = vps_components_check(kind, url.path, *body); !checked) return fail(std::move(checked.error()));
  return body;
}

std::optional<std::string> read_cached_catalogue(const fs::path& file, std::string_view url_path, AssetKind kind) {
  platform::UniqueFd fd = open_cached_file(file);
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0 || size > asset_kind_cap(kind)) return std::nullopt;
  // One byte more than the size shows a file that grew meanwhile. The buffer is not zeroed first,
  // and a blob's digest is taken piece by piece while the piece is still in the processor's cache.
  const bool hashed = vps_path_names_digest(url_path);
  Sha256Stream digest;
  bool failed = false;
  std::string body;
  body.resize_and_overwrite(static_cast<std::size_t>(size + 1), [&](char* out, std::size_t total) {
    std::size_t done = 0;
    while (done < total) {
      const std::size_t want = std::min(read_piece, total - done);
      const ssize_t got = platform::read_full_at(fd.get(), out + done, want, static_cast<off_t>(done));
      if (got < 0) {
        failed = true;
        return std::size_t{0};
      }
      if (hashed) digest.update(std::string_view(out + done, static_cast<std::size_t>(got)));
      done += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < want) break;
    }
    return done;
  });
  if (failed) return std::nullopt;
  if (!vps_components_check(kind, url_path, body, hashed ? digest.finish() : std::nullopt)) return std::nullopt;
  (void)touch_cache_file(file);
  if (is_index_file(kind, url_path)) mark_cache_index(file);
  return body;
}

namespace {

struct PartialFile {
  std::string name;
  platform::UniqueFd fd;
};

// A new ".partial-<pid>-<n>" file in the open folder, opened for reading and writing.
Result<PartialFile> create_partial_file(int folder) {
  for (;;) {
    PartialFile partial;
    partial.name = std::string(partial_download_prefix) + std::to_string(::getpid()) + "-" +
                   std::to_string(partial_counter.fetch_add(1));
    partial.fd = platform::UniqueFd(platform::retry_on_eintr([&] {
      return ::openat(folder, partial.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }));
    if (partial.fd.get() >= 0) return partial;
    if (errno != EEXIST) return fail(platform::system_message(errno));
  }
}

void mark_cache_index_at(int folder, const std::string& name) {
  const int fd =
      ::openat(folder, (name + ".index").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// The bytes stored as file through its folder opened link-free; the folder stays open for the marker.
Result<platform::UniqueFd> store_cache_file(const fs::path& file, std::string_view bytes) {
  auto folder = open_file_folder(file);
  if (!folder) return fail(std::move(folder.error()));
  // A folder in the copy's place would refuse the rename.
  (void)platform::remove_untrusted_at(folder->get(), file.filename().native(), platform::OwnEntry::file);
  if (auto stored = write_partial_then_rename(folder->get(), file.filename().native(), bytes); !stored)
    return fail(std::move(stored.error()));
  return std::move(*folder);
}

// A blob written to its partial file piece by piece as it arrives, its digest taken on the way,
// then checked, flushed and renamed onto file: a large blob is never held in memory.
Status download_asset_file(const HttpUrl& url, const fs::path& file, const DownloadProgress& progress) {
  auto folder = open_file_folder(file);
  if (!folder) return fail(store_failed_text + folder.error());
  auto partial = create_partial_file(folder->get());
  if (!partial) return fail(store_failed_text + partial.error());
  const int fd = partial->fd.get();
  Sha256Stream digest;
  std::string head;
  std::uint64_t written = 0;
  const BodySink sink = [&](std::string_view piece) -> Status {
    digest.update(piece);
    if (head.size() < 20) head.append(piece.substr(0, 20 - head.size()));
    if (const int failed = platform::write_all(fd, piece); failed != 0)
      return fail(store_failed_text + platform::system_message(failed));
    written += piece.size();
    return {};
  };
  Status stored = [&]() -> Status {
    auto body =
        download_shared(url, asset_kind_cap(AssetKind::asset), asset_kind_deadline(AssetKind::asset), progress, &sink);
    if (!body) return fail(std::move(body.error()));
    if (auto checked = check_asset_file(fd, written, url.path, head, digest.finish()); !checked) return checked;
    if (::fsync(fd) != 0 ||
        ::renameat(folder->get(), partial->name.c_str(), folder->get(), file.filename().c_str()) != 0)
      return fail(store_failed_text + platform::system_message(errno));
    return {};
  }();
  if (!stored) ::unlinkat(folder->get(), partial->name.c_str(), 0);
  return stored;
}

}  // namespace

Status write_partial_then_rename(int folder, const std::string& name, std::string_view bytes) {
  auto partial = create_partial_file(folder);
  if (!partial) return fail(std::move(partial.error()));
  platform::UniqueFd fd = std::move(partial->fd);
  if (const int failed = platform::write_all(fd.get(), bytes); failed != 0 || ::fsync(fd.get()) != 0) {
    const int cause = failed != 0 ? failed : errno;
    fd.reset();
    ::unlinkat(folder, partial->name.c_str(), 0);
    return fail(platform::system_message(cause));
  }
  fd.reset();
  if (::renameat(folder, partial->name.c_str(), folder, name.c_str()) != 0) {
    const int cause = errno;
    ::unlinkat(folder, partial->name.c_str(), 0);
    return fail(platform::system_message(cause));
  }
  return {};
}

void mark_cache_index(const fs::path& file) {
  if (!in_real_folder(file)) return;
  const fs::path marker = fs::path(file.native() + ".index");
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

Result<std::string> fetch_and_cache_vps_asset(const fs::path& root, const HttpUrl& url, AssetKind kind,
                                              const DownloadProgress& progress, const AcceptBody& accept) {
  const std::string key = vps_cache_key(url, kind);
  const fs::path file = vps_cache_path(root, url, kind);
  // A copy the reader refuses would fail every later read until the cache is cleared: it goes,
  // and the download below replaces it.
  const auto cached_copy = [&]() -> std::optional<std::string> {
    auto cached = read_cached_catalogue(file, url.path, kind);
    if (!cached || !accept || accept(*cached)) return cached;
    ::unlink(file.c_str());
    ::unlink((file.native() + ".index").c_str());
    return std::nullopt;
  };
  if (auto cached = cached_copy()) return std::move(*cached);
  PoisonableLock::Guard guard(download_lock(key));
  if (guard.poisoned()) return fail(queue_broken_text);
  // Another request may have stored it while this one waited for the lock.
  if (auto cached = cached_copy()) return std::move(*cached);
  auto body = fetch_vps(url, kind, progress);
  if (!body) return body;
  if (accept) {
    if (auto accepted = accept(*body); !accepted) return fail(std::move(accepted.error()));
  }
  auto folder = store_cache_file(file, *body);
  if (!folder) {
    if (auto cached = cached_copy()) return std::move(*cached);
    return fail(store_failed_text + folder.error());
  }
  if (is_index_file(kind, url.path)) mark_cache_index_at(folder->get(), file.filename());
  return body;
}

Result<std::string> read_remote_asset(std::string_view base_url, std::string_view path, AssetKind kind,
                                      const AcceptBody& accept) {
  auto use = AssetCacheUse::enter();
  if (!use) return fail(std::move(use.error()));
  auto url = vps_url(base_url, path);
  if (!url) return fail(std::move(url.error()));
  if (kind == AssetKind::status) return fetch_vps(*url, kind);
  auto root = cache_root();
  if (!root) return fail(std::move(root.error()));
  switch (kind) {
    case AssetKind::catalogue: {
      auto body = fetch_vps(*url, kind);
      // A server that cannot be reached leaves the stored copy in service.
      if (!body) return fetch_and_cache_vps_asset(*root, *url, kind);
      const fs::path file = vps_cache_path(*root, *url, kind);
      auto folder = store_cache_file(file, *body);
      if (!folder) return fail(store_index_failed_text + folder.error());
      mark_cache_index_at(folder->get(), file.filename());
      return body;
    }
    case AssetKind::cachedcatalogue: {
      auto cached = read_cached_catalogue(vps_cache_path(*root, *url, kind), url->path, kind);
      if (!cached) return fail(no_local_catalogue_text);
      return std::move(*cached);
    }
    default:
      return fetch_and_cache_vps_asset(*root, *url, kind, {}, accept);
  }
}

Result<fs::path> open_vps_asset_cache(std::string_view base_url, std::string_view path,
                                      const DownloadProgress& progress) {
  auto url = vps_url(base_url, path);
  if (!url) return fail(std::move(url.error()));
  // The server builds link blobs by path; only an https blob is cached for them.
  if (url->scheme != "https") return fail("Укажите HTTPS-адрес папки с ресурсами Velmora");
  auto root = cache_root();
  if (!root) return fail(std::move(root.error()));
  const fs::path file = vps_cache_path(*root, *url, AssetKind::asset);
  // A hit is checked by streaming, so a 256 MiB blob is never held in memory.
  const auto cached = [&] {
    platform::UniqueFd fd = open_cached_file(file);
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 ||
        !cached_asset_file_passes(fd.get(), static_cast<std::uint64_t>(info.st_size), url->path))
      return false;
    (void)touch_cache_file(file);
    return true;
  };
  if (cached()) return file;
  PoisonableLock::Guard guard(download_lock(vps_cache_key(*url, AssetKind::asset)));
  if (guard.poisoned()) return fail(queue_broken_text);
  // Another request may have stored it while this one waited for the lock.
  if (cached()) return file;
  if (auto stored = download_asset_file(*url, file, progress); !stored) {
    if (cached()) return file;
    return fail(std::move(stored.error()));
  }
  return file;
}

}  // namespace velmora::remote_assets
