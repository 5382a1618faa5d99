/*
 * Fetches content-addressed blobs from the asset server through the remote asset cache and places
 * them into build stages. Every path passes check_server_blob_path before the cache is asked.
 * fetch_server_blob relays each download step to the command's progress sink as a JSON message
 * and, when any was sent, closes with one null. fetch_server_files and store_cache_file build on
 * that fetch. Placement tries a hard link to the cached file, then falls back to an in-kernel
 * copy, and from there to plain reads and writes.
 */
#include "server_models/server_blobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/result.h"
#include "platform/unique_fd.h"
#include "remote_assets/remote_asset_reader.h"

namespace velmora::server_models {

using net::DownloadProgress;
using remote_assets::open_vps_asset_cache;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view blob_prefix = "v1/blobs/";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Both keys are always present; an unknown total goes out as null, e.g.
// {"received":512,"total":null}.
nlohmann::json progress_message(std::uint64_t received, std::optional<std::uint64_t> total) {
  nlohmann::json message = nlohmann::json::object();
  message["received"] = received;
  message["total"] = total ? nlohmann::json(*total) : nlohmann::json();
  return message;
}

std::string copy_failed(int error) {
  return "Не удалось сохранить файл в кэше: " + std::system_category().message(error);
}

// Plain reads and writes, for file systems between which the kernel refuses copy_file_range.
Status copy_by_reading(int in, int out) {
  // One 1 MiB buffer serves every read; read returning 0 marks end of file and ends the copy
  // successfully.
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const ssize_t got = platform::retry_on_eintr([&] { return ::read(in, buffer.data(), buffer.size()); });
    if (got < 0) return fail(copy_failed(errno));
    if (got == 0) return {};
    if (const int error = platform::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        error != 0)
      return fail(copy_failed(error));
  }
}

// copy_file_range moves the bytes inside the kernel; a destination left half written is removed
// with the stage folder.
Status copy_file_contents(const fs::path& source, const fs::path& destination) {
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return fail(copy_failed(errno));
  // O_EXCL refuses an existing destination, so the copy never overwrites a file already in the
  // stage.
  platform::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out.valid()) return fail(copy_failed(errno));
  // The plain-read fallback is taken only when the very first call fails with one of the listed
  // errors; a failure after bytes have moved ends the copy with an error.
  for (bool first = true;; first = false) {
    // Each call asks for up to 1 GiB; the loop repeats until a call returns 0 at end of file.
    const ssize_t moved = platform::retry_on_eintr(
        [&] { return ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0); });
    if (moved == 0) return {};
    if (moved > 0) continue;
    const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (first && unsupported) return copy_by_reading(in.get(), out.get());
    return fail(copy_failed(errno));
  }
}

}  // namespace

// Example: "v1/blobs/" followed by 64 hex digits and ".glb" passes. A name whose first dot sits at
// position 63, or with nothing after the dot, fails: the dot must be exactly at 64 and the name
// longer than 65. Upper- and lower-case hex are both accepted.
Status check_server_blob_path(std::string_view path) {
  if (path.size() < blob_prefix.size() || !path.starts_with(blob_prefix))
    return fail("Некорректный путь к ресурсу сервера");
  const std::string_view name = path.substr(blob_prefix.size());
  const std::size_t dot = name.find('.');
  bool valid = dot == 64 && name.size() > 65;
  for (std::size_t i = 0; valid && i < 64; ++i) valid = is_hex_digit(name[i]);
  for (std::size_t i = 65; valid && i < name.size(); ++i) valid = is_ascii_alnum(name[i]);
  if (!valid) return fail("Некорректное имя ресурса сервера");
  return {};
}

// The check runs before the cache is called, so a rejected path never starts a download.
Result<fs::path> open_server_blob(std::string_view base_url, std::string_view path, const DownloadProgress& progress) {
  if (auto checked = check_server_blob_path(path); !checked) return fail(std::move(checked.error()));
  return open_vps_asset_cache(base_url, path, progress);
}

Result<fs::path> fetch_server_blob(const FetchContext& context, std::string_view path) {
  bool sent = false;
  // sent records whether the cache reported any progress; when the callback never runs, no closing
  // null goes out either.
  const DownloadProgress progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    sent = true;
    if (context.progress) context.progress(progress_message(received, total));
  };
  auto file = open_server_blob(context.base_url, path, progress);
  // The page closes its bar on this null, also after a failure mid-download.
  if (sent && context.progress) context.progress(nlohmann::json());
  return file;
}

Result<std::vector<std::pair<std::string, fs::path>>> fetch_server_files(
    const FetchContext& context, const std::map<std::string, std::string>& files) {
  std::vector<std::pair<std::string, fs::path>> fetched;
  // std::map iteration gives ascending name order; on the first failure the list gathered so far
  // is dropped and only the error returns.
  for (const auto& [name, path] : files) {
    auto file = fetch_server_blob(context, path);
    if (!file) return fail(std::move(file.error()));
    fetched.emplace_back(name, std::move(*file));
  }
  return fetched;
}

Status link_or_copy_file(const fs::path& source, const fs::path& destination) {
  // link fails, for example, when the destination already exists or the two paths are on different
  // file systems; any failure falls through to the copy.
  if (::link(source.c_str(), destination.c_str()) == 0) return {};
  return copy_file_contents(source, destination);
}

Status store_cache_file(const FetchContext& context, std::string_view path, const fs::path& destination) {
  auto file = fetch_server_blob(context, path);
  if (!file) return fail(std::move(file.error()));
  return link_or_copy_file(*file, destination);
}

}  // namespace velmora::server_models
