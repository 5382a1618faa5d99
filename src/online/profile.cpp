/*
 * Keeps the studio profile's device credential, which is 64 lowercase hex characters made from 32
 * random bytes and stored in the data folder only as the blob platform::protect_data produces.
 * open_profile_storage works under a process-wide lock: it reads and unlocks the stored file, or
 * creates and links a new one when the file is missing. profile_request builds the JSON body
 * around the credential, wipes the credential and then the body once each has been used, and posts
 * the body to the identity endpoint. The connect page is opened only for a token of the right
 * form.
 */
#include "online/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/app_version.h"
#include "net/http_client.h"
#include "online/stats.h"
#include "platform/browser.h"
#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/json_text.h"
#include "platform/poisonable_lock.h"
#include "platform/protect.h"
#include "platform/random.h"
#include "platform/unique_fd.h"

namespace velmora::online {

using core::app_version;
using net::post_json;
using platform::PoisonableLock;

namespace {

namespace fs = std::filesystem;

constexpr const char* storage_busy_text = "Profile storage is busy";
constexpr const char* storage_unopenable_text = "Could not open profile storage";
constexpr const char* credential_unreadable_text = "Could not read the profile credential";
constexpr const char* credential_not_made_text = "Could not create a profile credential";
constexpr const char* credential_unsaved_text = "Could not save the profile credential";
constexpr const char* profile_locked_text = "Could not unlock this Linux profile";
constexpr const char* invalid_credential_text = "Invalid profile credential";
constexpr const char* invalid_response_text = "Invalid profile response";
constexpr const char* browser_refused_text = "Could not open your browser";
// The reader asks for one byte more than this, so an oversized file is detected rather than
// silently truncated.
constexpr std::size_t credential_file_limit = 4096;

// Never destroyed: a blocking-pool request may still hold it while the process exits.
PoisonableLock& profile_storage_lock() {
  static auto* lock = new PoisonableLock;
  return *lock;
}

enum class FileRead { Read, Missing, Failed, TooLarge };

FileRead read_credential_file(const fs::path& file, std::string& blob) {
  platform::UniqueFd fd = platform::open_regular_file(file);
  // ENOENT becomes Missing, which leads to a new credential; any other open error becomes Failed.
  if (!fd.valid()) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  // Reading into 4097 bytes means a result of exactly 4097 marks a file over the limit.
  blob.assign(credential_file_limit + 1, '\0');
  const ssize_t got = platform::read_full(fd.get(), blob.data(), blob.size());
  if (got < 0) return FileRead::Failed;
  if (static_cast<std::size_t>(got) > credential_file_limit) return FileRead::TooLarge;
  blob.resize(static_cast<std::size_t>(got));
  return FileRead::Read;
}

Result<platform::Secret> unlock_credential(std::string& blob) {
  auto plain = platform::unprotect_data(blob, platform::protect_purpose_profile);
  // The protected blob is wiped whether or not it unlocked.
  platform::wipe(blob);
  if (!plain) return fail(profile_locked_text);
  // A blob that unlocks to anything but 64 lowercase hex characters is rejected, not replaced.
  if (!is_lower_hex_64(plain->view())) return fail(invalid_credential_text);
  return std::move(*plain);
}

// Staged under this process's name and linked into place: link never replaces, so a credential
// that another process already stored (and maybe sent) is never lost; the loser answers the
// winner's.
Result<platform::Secret> create_credential(const fs::path& data_dir) {
  std::array<std::uint8_t, 32> random{};
  if (!platform::fill_random(random)) return fail(credential_not_made_text);
  platform::Secret credential(std::string(64, '\0'));
  for (std::size_t i = 0; i < random.size(); ++i) {
    // Each byte becomes two hex digits, high nibble first: 0x3f gives "3f".
    credential.bytes()[2 * i] = "0123456789abcdef"[random[i] >> 4];
    credential.bytes()[2 * i + 1] = "0123456789abcdef"[random[i] & 15];
  }
  platform::wipe(random.data(), random.size());
  auto blob = platform::protect_data(credential.view(), platform::protect_purpose_profile);
  if (!blob) return fail(profile_locked_text);

  const fs::path stage = data_dir / ("profile-device-" + std::to_string(::getpid()) + ".tmp");
  ::unlink(stage.c_str());  // left by a crashed run of the same process id
  platform::UniqueFd fd(platform::retry_on_eintr(
      [&] { return ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  if (!fd.valid()) return fail(credential_unsaved_text);
  // The data is synced before linking, so the linked file is never seen empty. release() hands the
  // descriptor to close so UniqueFd does not close it again, and every failure removes the stage
  // file.
  if (platform::write_all(fd.get(), *blob) != 0 || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    ::unlink(stage.c_str());
    return fail(credential_unsaved_text);
  }
  const fs::path target = data_dir / profile_device_file_name;
  const int linked = ::link(stage.c_str(), target.c_str());
  // errno is saved before unlink can overwrite it.
  const int link_error = errno;
  ::unlink(stage.c_str());
  if (linked == 0) return credential;
  // EEXIST means another process linked first, so its stored credential is read and answered
  // instead.
  if (link_error != EEXIST) return fail(credential_unsaved_text);
  std::string winner;
  if (read_credential_file(target, winner) != FileRead::Read) return fail(credential_unreadable_text);
  return unlock_credential(winner);
}

}  // namespace

bool is_lower_hex_64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_profile_action(std::string_view action) {
  return action == "session" || action == "link" || action == "disconnect";
}

Result<platform::Secret> open_profile_storage(const fs::path& data_dir) {
  PoisonableLock::Guard guard(profile_storage_lock());
  // A poisoned lock reports the storage as busy rather than touching the file.
  if (guard.poisoned()) return fail(storage_busy_text);
  std::error_code error;
  fs::create_directories(data_dir, error);
  // An existing folder is not an error; only a failed create stops here.
  if (error) return fail(storage_unopenable_text);
  std::string blob;
  switch (read_credential_file(data_dir / profile_device_file_name, blob)) {
    case FileRead::Missing:
      return create_credential(data_dir);
    case FileRead::Failed:
      return fail(credential_unreadable_text);
    case FileRead::TooLarge:
      // An oversized file counts as an invalid credential and is not regenerated.
      return fail(invalid_credential_text);
    case FileRead::Read:
      break;
  }
  return unlock_credential(blob);
}

Result<std::string> profile_request_body(std::string_view action, std::string_view credential, bool qa_run) {
  // Appended into one reserved buffer, so no unwiped copy of the credential is left behind; the
  // credential is hexadecimal and needs no escaping.
  std::string body;
  body.reserve(256);
  body.append("{\"credential\":\"").append(credential).append("\"");
  if (action == "session") {
    body += ",\"platform\":\"windows\"";
    if (!qa_run) {
      auto session = run_session_id();
      if (!session) {
        // The body already holds the credential, so it is wiped before the failure returns.
        platform::wipe(body);
        return fail(std::move(session.error()));
      }
      // In a QA run the session body is only {"credential":"<64 hex>","platform":"windows"}.
      body += ",\"sessionId\":" + platform::json_text(*session) + ",\"version\":" + platform::json_text(app_version);
    }
  }
  body += "}";
  return body;
}

Result<nlohmann::json> profile_request(const fs::path& data_dir, std::string_view server, std::string_view action,
                                       bool qa_run) {
  if (!is_profile_action(action)) return fail(invalid_profile_operation_text);
  auto credential = open_profile_storage(data_dir);
  if (!credential) return fail(std::move(credential.error()));
  auto body = profile_request_body(action, credential->view(), qa_run);
  // The credential is wiped as soon as the body holds it, before any network work.
  platform::wipe(credential->bytes());
  if (!body) return fail(std::move(body.error()));
  const std::string url = "https://" + std::string(server) + "/velmora/studio-api/identity/" + std::string(action);
  auto answer = post_json(url, *body);
  // The body is wiped after the post, whether or not the post succeeded.
  platform::wipe(*body);
  if (!answer) return fail(std::move(answer.error()));
  auto value = parse_one_json_value(*answer);
  if (!value) return fail(invalid_response_text);
  return std::move(*value);
}

std::string profile_connect_link(std::string_view server, std::string_view token) {
  return "https://" + std::string(server) + "/studio/#connect=" + std::string(token);
}

Status open_profile_browser(std::string_view server, std::string_view token) {
  // The token is checked first, so only 64 hex characters ever reach the link's fragment.
  if (!is_lower_hex_64(token)) return fail(invalid_connection_link_text);
  if (!platform::open_in_default_browser(profile_connect_link(server, token))) return fail(browser_refused_text);
  return {};
}

}  // namespace velmora::online
