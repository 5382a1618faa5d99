/*
 * Keeps the statistics-service client state: an installation id stored as a file in the data
 * folder, a session id held in memory for the run, and an owner token read from a protected file.
 * read_or_create_installation_id loops over opening, reading and creating the id. When another
 * process's id file is not yet valid, or another creator won the link, it sleeps briefly and tries
 * again. send_heartbeat needs both ids before it makes any request. Owner requests load and check
 * the token on every call, pass a short-lived copy to the request, wipe it afterwards, and parse
 * the answer as one JSON value of bounded depth.
 */
#include "online/stats.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/app_version.h"
#include "net/http_client.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/json_text.h"
#include "platform/protect.h"
#include "platform/random.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace velmora::online {

using core::app_version;
using net::stats_request;

namespace {

namespace fs = std::filesystem;

constexpr const char* uuid_failed_text = "Не удалось создать идентификатор запуска";
constexpr const char* id_unreadable_text = "Не удалось прочитать идентификатор установки";
constexpr const char* id_unopenable_text = "Не удалось открыть идентификатор установки";
constexpr const char* id_unsaved_text = "Не удалось сохранить идентификатор установки";
constexpr const char* settings_unopenable_text = "Не удалось открыть настройки Velmora";
constexpr const char* invalid_statistics_text = "The server returned invalid statistics";
// An attempt that gives neither an id nor a failure sleeps id_retry_pause, so five such attempts
// wait 5 × 25 = 125 ms before the unreadable failure is returned.
constexpr int id_attempts = 5;
constexpr auto id_retry_pause = std::chrono::milliseconds(25);
// A valid id is 36 characters, and the extra room lets surrounding white space be read and
// trimmed; bytes past 64 are never read.
constexpr std::size_t id_read_limit = 64;
// The token file is read with one byte more than this limit, so a file larger than 4096 bytes
// shows up as a 4097-byte read and is rejected.
constexpr std::size_t owner_token_file_limit = 4096;
// This is "vm_" plus 43 characters from the token alphabet.
constexpr std::size_t owner_token_size = 46;
constexpr std::string_view owner_token_prefix = "vm_";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Each byte becomes two lower-case digits, high nibble first, so 0x3f gives "3f" and 16 bytes give
// 32 characters.
std::string hex_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    out.push_back("0123456789abcdef"[byte >> 4]);
    out.push_back("0123456789abcdef"[byte & 15]);
  }
  return out;
}

// One attempt at the installation id: the id, a failure text, or neither (try again).
struct IdAttempt {
  std::optional<std::string> id;
  std::optional<std::string> failure;
};

// A read error or invalid UTF-8 is a hard failure. Text that trims to something other than an id
// returns neither field, which the caller takes as a reason to retry.
IdAttempt read_installation_id(int fd) {
  char buffer[id_read_limit];
  const ssize_t got = platform::read_full(fd, buffer, sizeof buffer);
  if (got < 0) return {std::nullopt, id_unreadable_text};
  const std::string_view bytes(buffer, static_cast<std::size_t>(got));
  if (!platform::is_valid_utf8(bytes)) return {std::nullopt, id_unreadable_text};
  const std::string_view trimmed = platform::trim_unicode_whitespace(bytes);
  if (!is_installation_id(trimmed)) return {};  // a writer may not have finished
  return {std::string(trimmed), std::nullopt};
}

// The id is written whole under a staging name and linked into place, so a reader never sees a
// partial id and a crash never leaves one that fails every later heartbeat; link never replaces,
// so of two creators exactly one wins.
IdAttempt create_installation_id(const fs::path& data_dir) {
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error) return {std::nullopt, settings_unopenable_text};
  auto id = random_uuid();
  if (!id) return {std::nullopt, id.error()};
  // The process id plus 8 random bytes keep staging names of concurrent creators apart, and O_EXCL
  // refuses any name that still collides.
  std::array<std::uint8_t, 8> tag{};
  if (!platform::fill_random(tag)) return {std::nullopt, uuid_failed_text};
  const fs::path stage = data_dir / (std::string(installation_id_file_name) + "-" + std::to_string(::getpid()) + "-" +
                                     hex_text(tag) + ".tmp");
  platform::UniqueFd fd(platform::retry_on_eintr(
      [&] { return ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); }));
  if (!fd.valid()) return {std::nullopt, id_unsaved_text};
  // release() hands the descriptor to close, so a close error counts as a failed write and
  // UniqueFd does not close it a second time.
  const bool written = platform::write_all(fd.get(), *id) == 0 && ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0;
  if (!written) {
    ::unlink(stage.c_str());
    return {std::nullopt, id_unsaved_text};
  }
  const int linked = ::link(stage.c_str(), (data_dir / installation_id_file_name).c_str());
  // errno is saved here because the unlink below can overwrite it.
  const int link_error = errno;
  ::unlink(stage.c_str());
  if (linked == 0) return {std::move(*id), std::nullopt};
  // EEXIST means another creator linked its id first; the empty result makes the caller sleep and
  // then read that id.
  if (link_error == EEXIST) return {};
  return {std::nullopt, id_unsaved_text};
}

}  // namespace

// Only ENOENT from the open leads to creating the id. Any other open failure ends the call at
// once, without a retry.
Result<std::string> read_or_create_installation_id(const fs::path& data_dir) {
  const fs::path file = data_dir / installation_id_file_name;
  for (int attempt = 0; attempt < id_attempts; ++attempt) {
    IdAttempt result;
    platform::UniqueFd fd = platform::open_regular_file(file);
    if (fd.valid())
      result = read_installation_id(fd.get());
    else if (errno == ENOENT)
      result = create_installation_id(data_dir);
    else
      return fail(id_unopenable_text);
    if (result.id) return std::move(*result.id);
    if (result.failure) return fail(std::move(*result.failure));
    std::this_thread::sleep_for(id_retry_pause);
  }
  return fail(id_unreadable_text);
}

namespace {

bool is_token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// For example, "vm_" followed by 43 letters, digits, '-' or '_' passes. Any other length, prefix
// or character fails.
bool is_owner_token(std::string_view text) {
  if (text.size() != owner_token_size || !platform::is_valid_utf8(text) ||
      text.substr(0, owner_token_prefix.size()) != owner_token_prefix)
    return false;
  for (char c : text.substr(owner_token_prefix.size()))
    if (!is_token_character(c)) return false;
  return true;
}

}  // namespace

std::string stats_endpoint_url(std::string_view server, std::string_view path) {
  return "https://" + std::string(server) + "/velmora/stats/" + std::string(path);
}

Result<std::string> random_uuid() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::fill_random(bytes)) return fail(uuid_failed_text);
  // These lines set the version nibble of byte 6 to 4 and the top two bits of byte 8 to 10, which
  // is what is_installation_id checks at offsets 14 and 19.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = hex_text(bytes);
  // The 32 hex digits are split 8-4-4-4-12, giving 36 characters with four hyphens.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Result<std::string> run_session_id() {
  // A failed generation leaves the cell empty, so the next call tries again. Never destroyed: a
  // blocking-pool request may still read it while the process exits.
  struct Cell {
    std::mutex lock;
    std::optional<std::string> session;
  };
  static auto* cell = new Cell;
  std::lock_guard guard(cell->lock);
  if (!cell->session) {
    auto made = random_uuid();
    if (!made) return made;
    cell->session = std::move(*made);
  }
  // The string is copied out while the lock is held, so callers never share the stored string.
  return *cell->session;
}

// Offsets 8, 13, 18 and 23 must be '-', offset 14 must be '4', and offset 19 must be one of 8, 9,
// a or b. Every other offset must be a lower-case hex digit, so upper-case text fails.
bool is_installation_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c != '4') return false;
    } else if (i == 19) {
      if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
    } else if (!is_lower_hex(c)) {
      return false;
    }
  }
  return true;
}

Status send_heartbeat(const fs::path& data_dir, std::string_view server) {
  // Both ids are obtained before any network traffic, so a failed id file or failed random source
  // sends nothing.
  auto id = read_or_create_installation_id(data_dir);
  if (!id) return fail(std::move(id.error()));
  auto session = run_session_id();
  if (!session) return fail(std::move(session.error()));
  const std::string body = "{\"installationId\":" + platform::json_text(*id) +
                           ",\"sessionId\":" + platform::json_text(*session) +
                           ",\"version\":" + platform::json_text(app_version) + "}";
  // The heartbeat is sent without a bearer token.
  auto sent = stats_request(stats_endpoint_url(server, "heartbeat"), body, std::nullopt);
  if (!sent) return fail(std::move(sent.error()));
  return {};
}

std::optional<platform::Secret> load_owner_stats_token(const fs::path& data_dir) {
  platform::UniqueFd fd = platform::open_regular_file(data_dir / owner_token_file_name);
  if (!fd.valid()) return std::nullopt;
  std::string blob(owner_token_file_limit + 1, '\0');
  const ssize_t got = platform::read_full(fd.get(), blob.data(), blob.size());
  // Both an empty file and one over the limit count as having no token.
  if (got < 1 || static_cast<std::size_t>(got) > owner_token_file_limit) return std::nullopt;
  blob.resize(static_cast<std::size_t>(got));
  // The decrypted text must also have the owner-token shape; otherwise the caller treats the owner
  // as having no access.
  auto token = platform::unprotect_data(blob, platform::protect_purpose_stats);
  if (!token || !is_owner_token(token->view())) return std::nullopt;
  return token;
}

Result<nlohmann::json> owner_stats_request(const fs::path& data_dir, std::string_view server, std::string_view path) {
  auto token = load_owner_stats_token(data_dir);
  if (!token) return fail(owner_access_required_text);
  // The copy handed to the request lives only for it.
  std::optional<std::string> bearer(token->copy());
  // Releasing the Secret here leaves only the bearer copy alive during the network call.
  token.reset();
  auto body = stats_request(stats_endpoint_url(server, path), std::nullopt, bearer);
  // The copy is wiped whether the request succeeded or failed, before its result is looked at.
  platform::wipe(*bearer);
  if (!body) return fail(std::move(body.error()));
  auto value = parse_one_json_value(*body);
  if (!value) return fail(invalid_statistics_text);
  return std::move(*value);
}

std::optional<nlohmann::json> parse_one_json_value(std::string_view text) {
  // The depth check runs before parsing, so text nested deeper than 128 levels never reaches the
  // parser.
  if (platform::nested_deeper_than(text, 128)) return std::nullopt;
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace velmora::online
