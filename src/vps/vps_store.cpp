/*
 * Implements the content-addressed store. A file is hashed with SHA-256 through OpenSSL, copied
 * and flushed under a staged name, then renamed into v1/blobs as "<hash>.<ext>". publish_entry
 * stores every file of an item, writes the manifest into a staging folder and moves that folder
 * into place without replacing anything; when the move fails, verify_published_entry decides
 * whether an existing entry already stands there. check_export_source binds an output folder to
 * one archive stamp on its first use. export_agent_library writes the library manifest once and
 * afterwards skips it whenever the path exists.
 */
#include "vps/vps_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "local_models/agent_clip.h"
#include "model_cache/model_cache.h"
#include "platform/atomic_file.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/leftovers.h"
#include "platform/unique_fd.h"
#include "records/json.h"
#include "records/json_atomic.h"
#include "records/record_io.h"

namespace velmora::vps {

using local_models::load_agent_animation_library;
using model_cache::kCacheEntryFileLimit;
using model_cache::kModelFileLimit;
using model_cache::read_file_limited;
using model_cache::resolve_asset_path;
using model_cache::stamp_hex;
using records::write_compact_json_atomic;
using records::write_json_atomic;

namespace fs = std::filesystem;

namespace {

// Chunk size for hashing; the copy fallback reads sixteen chunks, 1 MiB, at a time.
constexpr std::size_t read_chunk = 65'536;

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Letters and digits only, so the test for valid Unicode is implied.
std::optional<std::string> blob_extension(const fs::path& source) {
  // Only the text after the last dot counts: "a.tar.GZ" gives "gz", while "noext" or "name." give
  // none, and store_blob then fails with unknown_extension_text.
  const std::string name = source.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (!is_ascii_alnum(c)) return std::nullopt;
    // Lower-casing gives one blob name to "PNG" and "png" copies of the same content.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::string errno_text(int error) { return package_io_error(std::error_code(error, std::system_category())); }

struct Digest {
  std::string hex;
  std::uint64_t size = 0;
};

// Hashes in read_chunk pieces and also counts the bytes, so store_blob can compare the size of an
// existing blob before hashing it.
Result<Digest> sha256_file(const fs::path& source) {
  platform::UniqueFd fd = platform::open_regular_file(source);
  if (!fd.valid()) return fail(errno_text(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A context that cannot be created or initialized is reported as an out-of-memory error.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return fail(errno_text(ENOMEM));
  std::vector<unsigned char> buffer(read_chunk);
  Digest digest;
  for (;;) {
    const ssize_t got = platform::read_full(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return fail(errno_text(errno));
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    digest.size += static_cast<std::uint64_t>(got);
    // A read shorter than the buffer is treated as the end of the file, so the loop stops without
    // one more read.
    if (static_cast<std::size_t>(got) < buffer.size()) break;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), raw.data(), &length);
  // Each digest byte becomes two lower-case hex digits, high nibble first: 0xA3 gives "a3", so
  // SHA-256 yields 64 characters.
  static constexpr char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    digest.hex.push_back(digits[raw[i] >> 4]);
    digest.hex.push_back(digits[raw[i] & 15]);
  }
  return digest;
}

// Copies the whole source into a new file, flushed before it is closed.
Status copy_flushed(const fs::path& source, const fs::path& staged) {
  platform::UniqueFd in = platform::open_regular_file(source);
  if (!in.valid()) return fail(errno_text(errno));
  // O_EXCL and O_NOFOLLOW make the open fail on any existing name or link, so only a newly created
  // file is written.
  platform::UniqueFd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return fail(errno_text(errno));
  for (;;) {
    // Null offsets make each call advance both file positions; up to 1 GiB moves per call until
    // zero bytes are reported.
    const ssize_t moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (moved < 0 && errno == EINTR) continue;
    // The fallback continues from the input's current position, so bytes that earlier calls
    // already copied are not written twice.
    if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      // File systems without in-kernel copies: a plain read and write loop.
      std::vector<char> buffer(read_chunk * 16);
      for (;;) {
        const ssize_t got = platform::read_full(in.get(), buffer.data(), buffer.size());
        if (got < 0) return fail(errno_text(errno));
        if (got == 0) break;
        if (int error = platform::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))))
          return fail(errno_text(error));
      }
      break;
    }
    if (moved < 0) return fail(errno_text(errno));
    if (moved == 0) break;
  }
  // The content is flushed before the caller renames the staged file, so the rename never exposes
  // a name whose data was not yet written out.
  if (::fsync(out.get()) != 0) return fail(errno_text(errno));
  // The descriptor is released to an explicit close so that a close error fails the copy instead
  // of being lost.
  if (::close(out.release()) != 0) return fail(errno_text(errno));
  return {};
}

// "v1/blobs/" + 64 hexadecimal digits (either case) + "." + letters and digits.
bool is_blob_path(std::string_view value) {
  // For example, "v1/blobs/" followed by 64 hex digits, "." and "png" passes; a 63-digit hash, an
  // extension containing "-" or a different prefix case fails.
  if (!value.starts_with(blob_prefix)) return false;
  const std::string_view rest = value.substr(blob_prefix.size());
  // 66 is 64 digits, the dot and at least one extension character; requiring the first dot at 64
  // also rejects a dot inside the hash part.
  if (rest.size() < 66 || rest.find('.') != 64) return false;
  for (std::size_t i = 0; i < 64; ++i)
    if (!is_hex_digit(rest[i])) return false;
  for (char c : rest.substr(65))
    if (!is_ascii_alnum(c)) return false;
  return true;
}

}  // namespace

// Both overloads use the same prefix, so every storage error reads alike apart from its detail.
std::string package_io_error(const std::error_code& error) { return package_io_prefix + error.message(); }
std::string package_io_error(const std::string& description) { return package_io_prefix + description; }

std::string stage_name() { return platform::staging_name(platform::file_stage_prefix); }

void remove_stale_stages_in_tree(const fs::path& output) {
  // A missing output folder, or one that is not a directory, fails this open, and then nothing is
  // removed.
  const platform::UniqueFd root(::open(output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) platform::remove_stale_entries_below(root.get(), platform::file_stage_prefix, 1);
}

Result<std::string> store_blob(const fs::path& v1, const fs::path& source) {
  // The extension is checked before hashing, so an unsupported file costs no read.
  const auto extension = blob_extension(source);
  if (!extension) return fail(unknown_extension_text);
  auto digest = sha256_file(source);
  if (!digest) return fail(std::move(digest.error()));
  // The name is the lower-case hash, a dot and the lower-cased extension; identical content under
  // another extension becomes a second blob.
  const std::string name = digest->hex + "." + *extension;
  const fs::path blobs = v1 / "blobs";
  const fs::path target = blobs / name;
  // A blob cut short by a crash before its flush, or overwritten since, no longer hashes to its
  // name: it is replaced below.
  struct stat existing {};
  // lstat keeps a link at the target from being followed, and the size test avoids hashing a file
  // that cannot match.
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      static_cast<std::uint64_t>(existing.st_size) == digest->size) {
    auto stored = sha256_file(target);
    if (stored && stored->hex == digest->hex) return name;
  }
  std::error_code error;
  fs::create_directories(blobs, error);
  if (error) return fail(package_io_error(error));
  // The stage sits inside the blobs folder so that the rename stays on one file system.
  const fs::path staged = blobs / stage_name();
  if (auto copied = copy_flushed(source, staged); !copied) {
    std::filesystem::remove(staged, error);
    return fail(std::move(copied.error()));
  }
  // rename swaps in the complete blob in one step, replacing any file left at the target that
  // failed the check above.
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    // errno is saved first because the remove that follows may change it.
    const int rename_error = errno;
    std::filesystem::remove(staged, error);
    return fail(errno_text(rename_error));
  }
  // Returns the bare name; publish_entry adds blob_prefix.
  return name;
}

// Only names whose first dot is at 64 and that contain no slash are looked up, so a lookup stays
// inside the blobs folder. The hash part must equal the lower-case digest exactly, so an
// upper-case hash fails; the extension is not checked.
bool stored_blob_intact(const fs::path& v1, std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != 64 || name.find('/') != std::string_view::npos) return false;
  struct stat info {};
  const fs::path file = v1 / "blobs" / std::string(name);
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto digest = sha256_file(file);
  return digest && digest->hex == name.substr(0, 64);
}

// Canonicalizing first makes the manifest and the relative file names resolve against the real
// folder.
Status verify_published_entry(const fs::path& v1, const fs::path& entry_folder) {
  std::error_code error;
  const fs::path folder = fs::canonical(entry_folder, error);
  if (error) return fail(package_io_error(error));
  auto text = read_file_limited(folder / "manifest.json", kModelFileLimit);
  if (!text) return fail(package_io_error(text.error()));
  auto manifest = records::parse_json(*text);
  if (!manifest) return fail(std::move(manifest.error()));
  // The manifest must be an object with a non-empty "files" object; anything else counts as an
  // entry without files.
  const auto files = manifest->is_object() ? manifest->find("files") : manifest->end();
  if (!manifest->is_object() || files == manifest->end() || !files->is_object() || files->empty())
    return fail(entry_without_files_text);
  std::optional<fs::path> blobs;
  for (const auto& [asset, value] : files->items()) {
    if (!value.is_string()) return fail(bad_asset_name_text);
    const std::string& name = value.get_ref<const std::string&>();
    // Values without the blob prefix name files inside the entry folder and are resolved there.
    // Blob values are checked for shape and then resolved under the canonical blobs folder, which
    // is looked up once, at the first blob.
    if (!name.starts_with(blob_prefix)) {
      if (auto found = resolve_asset_path(folder, name); !found) return fail(package_io_error(found.error()));
      continue;
    }
    if (!is_blob_path(name)) return fail(bad_asset_name_text);
    if (!blobs) {
      blobs = fs::canonical(v1 / "blobs", error);
      if (error) return fail(package_io_error(error));
    }
    if (auto found = resolve_asset_path(*blobs, std::string_view(name).substr(blob_prefix.size())); !found)
      return fail(package_io_error(found.error()));
  }
  return {};
}

Status check_export_source(const fs::path& output, std::uint64_t stamp) {
  const std::string stamp_text = stamp_hex(stamp);
  const fs::path source = output / export_source_file;
  struct stat info {};
  // If stat fails, the folder is taken as fresh. An existing v1 entry there, even a link, means
  // the tree is foreign and is refused; otherwise the stamp file is written, and that write
  // decides the result.
  if (::stat(source.c_str(), &info) != 0) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(output / "v1", error))) return fail(foreign_v1_text);
    return write_json_atomic(source, nlohmann::json{{"archiveStamp", stamp_text}});
  }
  auto text = read_file_limited(source, kCacheEntryFileLimit);
  if (!text) return fail(package_io_error(text.error()));
  auto document = records::parse_json(*text);
  if (!document) return fail(std::move(document.error()));
  if (!document->is_object()) return fail(archive_changed_text);
  const auto found = document->find("archiveStamp");
  // The stamp is compared as hex text. A non-object document, or a missing, non-string or
  // different stamp, all give archive_changed_text.
  if (found == document->end() || !found->is_string() || found->get_ref<const std::string&>() != stamp_text)
    return fail(archive_changed_text);
  return {};
}

Status write_server_status(const fs::path& output) {
  return write_json_atomic(output / server_status_file, nlohmann::json{{"version", 1}});
}

// Blobs are stored first and the manifest is written last, so the folder moved into place names
// only blobs that already exist.
Result<PublishOutcome> publish_entry(const fs::path& cache_folder, const fs::path& v1, const fs::path& staging,
                                     const nlohmann::json& result, const fs::path& target,
                                     const std::map<std::string, std::string>& files) {
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [asset, file] : files) {
    auto path = resolve_asset_path(cache_folder, file);
    if (!path) return fail(package_io_error(path.error()));
    auto name = store_blob(v1, *path);
    if (!name) return fail(std::move(name.error()));
    // For example, asset "model" stored as "<hash>.glb" gives the manifest value
    // "v1/blobs/<hash>.glb".
    stored[asset] = std::string(blob_prefix) + *name;
  }
  if (auto written =
          write_json_atomic(staging / "manifest.json", nlohmann::json{{"files", stored}, {"result", result}});
      !written)
    return fail(std::move(written.error()));
  // Moving the whole staging folder publishes the manifest and the folder together, and never over
  // an existing target.
  auto moved = platform::publish_dir_no_replace(staging, target);
  if (moved) return PublishOutcome::published;
  // Another run may have published the same item meanwhile.
  if (verify_published_entry(v1, target)) return PublishOutcome::skipped;
  return fail(package_io_error(moved.error()));
}

AgentLibraryLoader default_agent_library_loader() {
  return [](const fs::path& archive, std::uint64_t stamp) -> Result<records::AgentClipLibrary> {
    auto library = load_agent_animation_library(archive, stamp);
    if (!library) return fail(std::move(library.error()));
    return **library;
  };
}

Result<PublishOutcome> export_agent_library(const fs::path& v1, const fs::path& archive, std::uint64_t stamp,
                                            const AgentLibraryLoader& load_library) {
  const fs::path target = v1 / "agent-library" / "manifest.json";
  std::error_code error;
  // Presence alone, even of a dangling link, counts as published; the file is not read or checked.
  if (fs::exists(fs::symlink_status(target, error))) return PublishOutcome::skipped;
  auto library = load_library(archive, stamp);
  if (!library) return fail(std::move(library.error()));
  auto text = records::write_text(*library);
  if (!text) return fail(std::move(text.error()));
  if (auto written = write_compact_json_atomic(target, *text); !written) return fail(std::move(written.error()));
  return PublishOutcome::published;
}

}  // namespace velmora::vps
