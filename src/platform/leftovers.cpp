#include "platform/leftovers.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A run of decimal digits at the front of text; nothing when text does not start with one.
std::optional<std::string_view> leading_digits(std::string_view text) {
  const std::size_t end = text.find_first_not_of("0123456789");
  if (end == 0) return std::nullopt;
  return text.substr(0, end);
}

}  // namespace

std::optional<pid_t> staging_name_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  const auto pid_digits = leading_digits(rest);
  if (!pid_digits || pid_digits->size() == rest.size() || rest[pid_digits->size()] != '-') return std::nullopt;
  const auto time_digits = leading_digits(rest.substr(pid_digits->size() + 1));
  if (!time_digits || pid_digits->size() + 1 + time_digits->size() != rest.size()) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(pid_digits->data(), pid_digits->data() + pid_digits->size(), pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

void remove_stale_stages(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
    const auto owner = staging_name_owner(entries->path().filename().string(), prefix);
    // A process we may not signal is still alive; only "no such process" means its stage is left over.
    if (!owner || ::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    // remove_all removes a link itself and does not descend through links below.
    fs::remove_all(entries->path(), ignored);
  }
}

}  // namespace velmora::platform
