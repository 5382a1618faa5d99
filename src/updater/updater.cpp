/*
 * Checks a release server for a newer program version and installs it. configured_updater_settings
 * and configured_install_target decide where to look and which file to replace. check_for_update
 * fetches the release description, parses it and compares versions. download_and_install then
 * fetches the package, verifies its minisign signature and only after that swaps the file in
 * place. The two steps share only the settings and the Release value: a caller runs
 * check_for_update first and passes the Release it returns on.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "updater/minisign.h"

#ifndef VELMORA_UPDATE_ORIGIN
// With an empty build-time origin the endpoint is release_path alone, unless a QA run supplies an
// origin.
#define VELMORA_UPDATE_ORIGIN ""
#endif
#ifndef VELMORA_UPDATE_PUBLIC_KEY
// An empty key makes download_and_install refuse every install; only a QA run can supply another
// key.
#define VELMORA_UPDATE_PUBLIC_KEY ""
#endif

namespace velmora::updater {

using platform::EnvironmentLookup;

namespace {

using net::ProgressHandler;
using nlohmann::json;

// A missing member, a non-string value and an empty string all fail with the same message naming
// the key.
Result<std::string> text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return fail(fmt::format("The release description has no \"{}\".", key));
  return it->get<std::string>();
}

// Splits a dotted version into numbers after at most one leading 'v', e.g. "v1.10.2" gives {1, 10,
// 2]. An empty part, a trailing dot, any other character, or a number too large for unsigned long
// (from_chars reports an error) fails.
Result<std::vector<unsigned long>> version_numbers(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  std::vector<unsigned long> numbers;
  while (true) {
    unsigned long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The message quotes only the unparsed remainder of the text, not the whole version.
    if (error != std::errc() || end == text.data()) return fail(fmt::format("\"{}\" is not a version.", text));
    numbers.push_back(number);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    // A version may end only right after a number, so "1.2." fails on the next pass when
    // from_chars meets the empty remainder.
    if (text.empty()) return numbers;
    if (text.front() != '.') return fail(fmt::format("\"{}\" is not a version.", text));
    text.remove_prefix(1);
  }
}

// The staging file beside the target: created exclusively, given the target's mode, flushed,
// then renamed over it.
Status replace_file(const std::filesystem::path& target, std::string_view bytes) {
  // stat follows symlinks, so the mode copied below belongs to the file a link points at, while
  // rename replaces the target name itself.
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0)
    return fail(fmt::format("The program file cannot be read: {}", platform::system_message(errno)));
  if (!S_ISREG(info.st_mode)) return fail("The program file is not a regular file.");
  // The staging file sits in the target's own directory so the final rename stays on one
  // filesystem.
  const std::filesystem::path staging = target.parent_path() / platform::staging_name(".velmora-update-");
  // O_EXCL with O_NOFOLLOW refuses any existing file or link at the staging name, and 0600 keeps
  // the file private until fchmod gives it the program's mode.
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("The update cannot be staged: {}", platform::system_message(errno)));
  // errno is captured first because close and unlink may overwrite it. Every failure after open
  // removes the staging file, here or in the branches below.
  auto abandon = [&](const char* step) {
    const int error = errno;
    ::close(fd);
    ::unlink(staging.c_str());
    return fail(fmt::format("The update cannot be {}: {}", step, platform::system_message(error)));
  };
  // write_all returns an error number instead of leaving it in errno, so it is copied into errno
  // for abandon to read.
  if (const int error = platform::write_all(fd, bytes)) {
    errno = error;
    return abandon("written");
  }
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits of st_mode.
  if (::fchmod(fd, info.st_mode & 07777) != 0) return abandon("given the program's mode");
  // The bytes reach the disk before the rename, so the program name is never switched to a file
  // whose data is still unwritten.
  if (::fsync(fd) != 0) return abandon("flushed");
  // A failed close is handled here and not through abandon, so the descriptor is never closed
  // twice.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(staging.c_str());
    return fail(fmt::format("The update cannot be flushed: {}", platform::system_message(error)));
  }
  // rename swaps the target in one step; on failure the old program file stays as it was.
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(staging.c_str());
    return fail(fmt::format("The update cannot be installed: {}", platform::system_message(error)));
  }
  (void)platform::fsync_dir(target.parent_path());
  return {};
}

}  // namespace

// Build-time values apply unless VELMORA_QA_DATA_DIR is present at all. In that case each
// non-empty QA origin or key replaces its own value independently.
UpdaterSettings configured_updater_settings(const EnvironmentLookup& environment) {
  std::string origin = VELMORA_UPDATE_ORIGIN;
  std::string public_key = VELMORA_UPDATE_PUBLIC_KEY;
  if (environment("VELMORA_QA_DATA_DIR")) {
    if (auto qa_origin = environment("VELMORA_QA_UPDATE_ORIGIN"); qa_origin && !qa_origin->empty()) origin = *qa_origin;
    if (auto qa_key = environment("VELMORA_QA_UPDATE_PUBLIC_KEY"); qa_key && !qa_key->empty()) public_key = *qa_key;
  }
  while (origin.ends_with('/')) origin.pop_back();
  // Every trailing slash is stripped first, so an origin ending in "//" still joins release_path
  // with a single slash. The limits and check headers start empty for the caller to fill.
  return UpdaterSettings{origin + std::string(release_path), public_key, {}, {}};
}

// A QA target is used only in QA runs and only when it is absolute. Otherwise the path comes from
// the Linux /proc/self/exe link of the running process.
Result<std::filesystem::path> configured_install_target(const EnvironmentLookup& environment) {
  if (environment("VELMORA_QA_DATA_DIR")) {
    if (auto qa_target = environment("VELMORA_QA_UPDATE_TARGET"); qa_target && !qa_target->empty()) {
      std::filesystem::path target(*qa_target);
      if (!target.is_absolute()) return fail("The QA update target must be an absolute path.");
      return target;
    }
  }
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(fmt::format("The program file cannot be found: {}", error.message()));
  return program;
}

Result<Release> read_release_description(std::string_view text) {
  // Parsing runs with exceptions off, so malformed JSON comes back as a discarded value rather
  // than throwing.
  const json document = json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return fail("The release description is not a JSON object.");
  Release release;
  auto version = text_member(document, "version");
  if (!version) return fail(version.error());
  release.version = *version;
  // "notes" and "pub_date" are optional: they are kept when they are strings and ignored
  // otherwise, leaving the field empty.
  if (auto notes = document.find("notes"); notes != document.end() && notes->is_string())
    release.notes = notes->get<std::string>();
  if (auto date = document.find("pub_date"); date != document.end() && date->is_string())
    release.date = date->get<std::string>();

  // Package fields are read from the top level unless "platforms" exists. Once it does, only its
  // linux-x86_64 entry counts, and top-level "url" and "signature" are ignored.
  const json* source = &document;
  if (auto platforms = document.find("platforms"); platforms != document.end()) {
    if (!platforms->is_object()) return fail("The release description's \"platforms\" is not an object.");
    auto entry = platforms->find(platform_key);
    if (entry == platforms->end() || !entry->is_object())
      return fail(fmt::format("The release has no package for {}.", platform_key));
    source = &*entry;
  }
  auto url = text_member(*source, "url");
  if (!url) return fail(url.error());
  auto signature = text_member(*source, "signature");
  // url is checked first. A missing signature gets its own message instead of the one naming the
  // key.
  if (!signature) return fail("The release is not signed.");
  release.url = *url;
  release.signature = *signature;
  return release;
}

// The shorter list is padded with zeros before the lexicographic vector comparison. So "1.2"
// equals "1.2.0", and "v1.10" is newer than "1.9.9" because 10 > 9 in second place. Equal versions
// give false.
Result<bool> is_newer_version(std::string_view candidate, std::string_view current) {
  auto a = version_numbers(candidate);
  if (!a) return fail(a.error());
  auto b = version_numbers(current);
  if (!b) return fail(b.error());
  a->resize(std::max(a->size(), b->size()), 0);
  b->resize(a->size(), 0);
  return *a > *b;
}

// An equal or older release gives an empty optional, not an error. Fetch, parse and version
// failures pass their messages through, and no progress handler is given for this request.
Result<std::optional<Release>> check_for_update(const UpdaterSettings& settings, std::string_view current_version) {
  auto text = fetch(settings.endpoint, settings.limits, {}, settings.check_headers);
  if (!text) return fail(text.error());
  auto release = read_release_description(*text);
  if (!release) return fail(release.error());
  auto newer = is_newer_version(release->version, current_version);
  if (!newer) return fail(newer.error());
  if (!*newer) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

Status download_and_install(const UpdaterSettings& settings, const Release& release,
                            const std::filesystem::path& target, const ProgressHandler& progress,
                            const std::function<void()>& downloaded) {
  if (settings.public_key.empty()) return fail("No update key is configured; updates are refused.");
  // Key and signature text are parsed before the download, so bad configuration or a malformed
  // signature costs no transfer.
  auto key = parse_public_key(settings.public_key);
  if (!key) return fail(key.error());
  auto signature = parse_signature(release.signature);
  if (!signature) return fail(signature.error());
  auto package = fetch(release.url, settings.limits, progress);
  if (!package) return fail(package.error());
  // downloaded fires before verification, so it also runs for a package that then fails the check.
  if (downloaded) downloaded();
  // Nothing is written before the exact downloaded bytes are proven to come from the key holder.
  if (auto verified = verify_signature(*key, *signature, *package); !verified) return verified;
  return replace_file(target, *package);
}

}  // namespace velmora::updater
