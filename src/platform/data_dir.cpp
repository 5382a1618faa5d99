/*
 * Resolves the per-user data folder and the export cache root from environment values, accepting
 * only absolute paths. A QA variable, when set, overrides everything, and its last path component
 * must start with "velmora-qa-". Otherwise the base is XDG_DATA_HOME, or HOME/.local/share, with
 * HOME taken from the password database when the variable is unusable. Lookups go through an
 * EnvironmentLookup, and process_environment wraps getenv for real use.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace velmora::platform {
namespace {

constexpr const char* kIdentifier = "com.velmora.viewer";
constexpr std::string_view kQaPrefix = "velmora-qa-";

// The last name component: separators repeat freely, "." components do not count and a path
// ending in ".." or made of the root alone has none.
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // Using <= also examines the part after a trailing slash. For example "/tmp//velmora-qa-1/."
  // gives "velmora-qa-1", while "/" and "/a/.." give none.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string> home_folder(const EnvironmentLookup& environment) {
  // A relative or empty HOME is ignored and the password database entry is used instead.
  if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/') return home;
  // If 16384 bytes is too small for the entry, getpwuid_r fails and no home folder is returned.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return std::nullopt;
}

// The per-user local application-data folder ($XDG_DATA_HOME; relative values are ignored).
Result<std::filesystem::path> local_app_data(const EnvironmentLookup& environment) {
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  if (auto home = home_folder(environment)) return std::filesystem::path(*home) / ".local" / "share";
  return fail("The local application data folder could not be determined.");
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

Result<std::filesystem::path> resolve_data_dir(const EnvironmentLookup& environment) {
  // A set but invalid QA value fails outright rather than falling back to the normal folder.
  // "/tmp/velmora-qa-run" passes, while "velmora-qa-run" and "/tmp/velmora-qa-run/.." fail.
  if (auto qa = environment("VELMORA_QA_DATA_DIR")) {
    const auto last = last_component(*qa);
    if (qa->empty() || qa->front() != '/' || !last || !last->starts_with(kQaPrefix))
      return fail("QA requires an absolute velmora-qa-* data directory.");
    return std::filesystem::path(*qa);
  }
  auto base = local_app_data(environment);
  if (!base) return fail(base.error());
  // With HOME=/home/u and no XDG_DATA_HOME, this gives /home/u/.local/share/com.velmora.viewer.
  return *base / kIdentifier;
}

// An absolute LOCALAPPDATA takes priority; otherwise the same local data base is used, and the QA
// variable is not consulted.
Result<std::filesystem::path> plan_export_cache_root(const EnvironmentLookup& environment) {
  std::filesystem::path base;
  if (auto local = environment("LOCALAPPDATA"); local && !local->empty() && local->front() == '/') {
    base = *local;
  } else if (auto data_home = local_app_data(environment)) {
    base = *data_home;
  } else {
    return fail("Папка LOCALAPPDATA недоступна");
  }
  return base / kIdentifier / "local-models-v1";
}

}  // namespace velmora::platform
