/*
 * Searches the system for Blender installations and Cinema 4D's c4dpy, and keeps the latest report
 * in a shared cache. discover_blender builds an ordered candidate list from the saved choice,
 * environment variables, common folders, Steam libraries, desktop entries and PATH. It then
 * canonicalises, deduplicates and probes the candidates until both exporters are covered or the
 * scan time runs out. export_discovery_status holds scan_lock for its whole run, so searches
 * through it happen one at a time. It returns the cached report while that report is under 120 s
 * old and every detected file still exists. store_discovery_report writes the cache under
 * cache_lock, which is taken after scan_lock.
 */
#include "export_tools/discovery.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <string_view>

#include "export_tools/blender_probe.h"
#include "platform/ascii.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "steam/steam.h"

namespace velmora::export_tools {

using platform::PoisonableLock;
using platform::process_environment;
using steam::steam_roots;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* blender_file = "blender";
constexpr const char* c4dpy_file = "c4dpy";
constexpr std::string_view cinema_prefix = "Maxon Cinema 4D ";
// This is the total time budget for one search; each probe gets the smaller of probe_limit and the
// time left.
constexpr auto scan_limit = 60s;
constexpr auto probe_limit = 15s;
// A cached report this old or older is not returned; a new search runs instead.
constexpr auto cache_life = 120s;
// Reading a desktop entry stops once 1 MiB of lines, counting newlines, has been read.
constexpr std::size_t max_desktop_file_bytes = 1 << 20;

std::optional<std::string> variable(const DiscoveryEnvironment& environment, const char* name) {
  // Without a lookup function, every variable reads as unset.
  if (!environment.variables) return std::nullopt;
  return environment.variables(name);
}

bool is_folder(const fs::path& path) {
  // The error_code overloads make an unreadable or missing path read as false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Absolute entries only: a relative one would run a program from whatever the current folder is.
std::vector<fs::path> absolute_list(const std::string& value) {
  std::vector<fs::path> entries;
  for (std::size_t start = 0; start <= value.size();) {
    // Empty and relative fields are dropped. For example, "/usr/bin::bin:/opt" gives /usr/bin and
    // /opt, and a trailing ':' adds nothing.
    const std::size_t end = std::min(value.find(':', start), value.size());
    const fs::path entry = value.substr(start, end - start);
    if (entry.is_absolute()) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

bool starts_with_blender(std::string_view name) {
  constexpr std::string_view word = "blender";
  // This is a prefix test that ignores ASCII case, so "Blender-4.2" and "blender" both match.
  return name.size() >= word.size() && platform::ascii_equal_ignoring_case(name.substr(0, word.size()), word);
}

// Entries of a folder whose names begin with "blender", each joined with "blender", newest first.
std::vector<fs::path> blender_folder_candidates(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return found;
  // An iteration error ends the listing but keeps the entries found so far.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The entry itself is not checked to be a folder; a joined path that does not exist is dropped
    // later, when canonicalising fails.
    if (starts_with_blender(it->path().filename().native())) found.push_back(it->path() / blender_file);
  }
  // Path order compares component by component, each by its bytes: blender-4.5 before blender-4.2.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
  return found;
}

// The program of a desktop entry's Exec key: its first word, quotes removed.
std::optional<fs::path> desktop_exec_program(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  bool in_entry = false;
  std::size_t read = 0;
  // The count includes one byte per newline. Once it passes the cap, reading stops and nothing
  // further can be found.
  while (std::getline(in, line) && (read += line.size() + 1) <= max_desktop_file_bytes) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      // A section header turns in_entry on or off, so only keys inside [Desktop Entry] are
      // considered.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry || !line.starts_with("Exec")) continue;
    std::size_t at = line.find_first_not_of(' ', 4);
    // A key that merely begins with Exec, such as ExecX, is skipped because the first character
    // after any spaces is not '='.
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(' ', at + 1);
    // An Exec key with nothing after '=' ends the search with no program.
    if (at == std::string::npos) return std::nullopt;
    std::string program;
    // A quoted program runs to the closing quote, and a backslash makes the next character
    // literal. For example, "/opt/Blender 4/blender" %f gives /opt/Blender 4/blender.
    if (line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        program += line[at];
      }
    } else {
      // An unquoted program runs to the first space or the end of the line. For example,
      // Exec=/usr/bin/blender %f gives /usr/bin/blender.
      program = line.substr(at, line.find(' ', at) - at);
    }
    const fs::path path = program;
    // Only the first valid Exec key is used; a relative program such as a bare "blender" gives
    // nothing.
    if (path.is_absolute()) return path;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<fs::path> desktop_entry_folders(const DiscoveryEnvironment& environment) {
  std::vector<fs::path> folders;
  const auto data_home = variable(environment, "XDG_DATA_HOME");
  // XDG_DATA_HOME is used when it is absolute; otherwise the folder is
  // ~/.local/share/applications, or none when there is no home.
  if (data_home && fs::path(*data_home).is_absolute())
    folders.push_back(fs::path(*data_home) / "applications");
  else if (environment.home)
    folders.push_back(*environment.home / ".local" / "share" / "applications");
  const auto data_dirs = variable(environment, "XDG_DATA_DIRS");
  // When XDG_DATA_DIRS is unset or empty, the two usual system folders under system_root are used.
  if (data_dirs && !data_dirs->empty()) {
    for (const auto& dir : absolute_list(*data_dirs)) folders.push_back(dir / "applications");
  } else {
    folders.push_back(environment.system_root / "usr" / "local" / "share" / "applications");
    folders.push_back(environment.system_root / "usr" / "share" / "applications");
  }
  return folders;
}

void append(std::vector<fs::path>& list, const std::vector<fs::path>& more) {
  list.insert(list.end(), more.begin(), more.end());
}

std::vector<fs::path> cinema_folders(const DiscoveryEnvironment& environment) {
  // Cinema 4D folders are looked for directly under /opt and the home folder.
  std::vector<fs::path> folders{environment.system_root / "opt"};
  if (environment.home) folders.push_back(*environment.home);
  return folders;
}

}  // namespace

DiscoveryEnvironment process_discovery_environment() {
  DiscoveryEnvironment environment;
  environment.variables = process_environment();
  // HOME is kept only when it is absolute; otherwise every home-based candidate is left out.
  if (const auto home = environment.variables("HOME"); home && fs::path(*home).is_absolute())
    environment.home = fs::path(*home);
  environment.steam_roots = steam_roots();
  return environment;
}

std::vector<Cinema4dInstall> find_cinema4d_r21(const DiscoveryEnvironment& environment) {
  std::vector<Cinema4dInstall> found;
  if (const auto value = variable(environment, "VELMORA_C4D_R21_PATH")) {
    const fs::path given = *value;
    // When the override names a folder, c4dpy is looked for inside it. It is listed as R21 only if
    // that file exists.
    const fs::path candidate = is_folder(given) ? given / c4dpy_file : given;
    if (is_file(candidate)) found.push_back({"R21", candidate});
  }
  for (const fs::path& folder : cinema_folders(environment)) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) continue;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = platform::utf8_lossy(it->path().filename().native());
      // The folder name must start with "Maxon Cinema 4D ", and the rest becomes the version; for
      // example, "Maxon Cinema 4D R21" gives R21.
      if (name.size() < cinema_prefix.size() || !name.starts_with(cinema_prefix)) continue;
      const fs::path candidate = it->path() / c4dpy_file;
      if (!is_file(candidate)) continue;
      std::string version = name.substr(cinema_prefix.size());
      // The first install found for each version is kept, so the override beats a folder with the
      // same version, and /opt beats home.
      const bool known = std::any_of(found.begin(), found.end(),
                                     [&](const Cinema4dInstall& install) { return install.version == version; });
      if (!known) found.push_back({std::move(version), candidate});
    }
  }
  // Versions are sorted in descending string order, so "R25" comes before "R21".
  std::sort(found.begin(), found.end(),
            [](const Cinema4dInstall& a, const Cinema4dInstall& b) { return a.version > b.version; });
  return found;
}

std::optional<fs::path> cinema4d_r21_path(const DiscoveryEnvironment& environment) {
  for (const auto& install : find_cinema4d_r21(environment))
    if (install.version == "R21") return install.c4dpy;
  return std::nullopt;
}

std::vector<fs::path> blender_candidates(const DiscoveryEnvironment& environment,
                                         const std::optional<std::string>& saved_choice) {
  std::vector<fs::path> candidates;
  // The order of this list is the probing priority: saved choice, BLENDER_PATH, /opt, home, bin
  // folders, Steam, desktop entries, and PATH last. Duplicates are removed later, by canonical
  // path.
  if (saved_choice) candidates.push_back(*saved_choice);
  // BLENDER_PATH must be absolute, and a folder gets "blender" appended.
  if (const auto value = variable(environment, "BLENDER_PATH"); value && fs::path(*value).is_absolute()) {
    const fs::path given = *value;
    candidates.push_back(is_folder(given) ? given / blender_file : given);
  }
  append(candidates, blender_folder_candidates(environment.system_root / "opt"));
  if (environment.home) append(candidates, blender_folder_candidates(*environment.home));
  candidates.push_back(environment.system_root / "usr" / "local" / "bin" / blender_file);
  candidates.push_back(environment.system_root / "usr" / "bin" / blender_file);
  if (environment.home) candidates.push_back(*environment.home / ".local" / "bin" / blender_file);
  for (const fs::path& root : environment.steam_roots)
    candidates.push_back(root / "steamapps" / "common" / "Blender" / blender_file);
  for (const fs::path& folder : desktop_entry_folders(environment))
    if (auto program = desktop_exec_program(folder / "blender.desktop")) candidates.push_back(*program);
  if (const auto path = variable(environment, "PATH"))
    for (const fs::path& entry : absolute_list(*path)) candidates.push_back(entry / blender_file);
  return candidates;
}

std::optional<std::string> saved_blender_choice() {
  namespace reg = platform;
  const auto key =
      reg::open_registry_key(reg::RegistryRoot::current_user, blender_choice_key, 0, reg::registry_access::key_read);
  // A key that cannot be opened and a value that cannot be read both count as no saved choice.
  if (!key) return std::nullopt;
  auto value = reg::read_registry_value(*key, blender_choice_value);
  if (!value) return std::nullopt;
  return std::move(*value);
}

ExportCapabilities discover_blender(const DiscoveryEnvironment& environment, const DiscoveryClock& now,
                                    const std::optional<ExportTool>& initial) {
  // The saved choice is read once and used for both manual_path and the first candidate.
  const std::optional<std::string> saved = saved_blender_choice();
  ExportCapabilities report;
  // cinema_r21 is true when any install is labelled R21, whether it came from the override or from
  // a folder named for R21.
  report.cinema_r21 = cinema4d_r21_path(environment).has_value();
  for (const auto& install : find_cinema4d_r21(environment)) report.cinema_versions.push_back(install.version);
  report.manual_path = saved;

  std::set<fs::path> probed;
  if (initial) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(initial->path, ec);
    // The seed's canonical path, or its path as given when canonicalising fails, is marked as
    // probed so the loop below skips it.
    probed.insert(ec ? fs::path(initial->path) : canonical);
    record_blender_tool(report, *initial);
  }
  const auto deadline = now() + scan_limit;
  for (const fs::path& candidate : blender_candidates(environment, saved)) {
    // This check runs before each candidate, so the search stops as soon as both roles are filled,
    // possibly by the seed alone.
    if (report.fbx && report.dae) break;
    std::error_code ec;
    const fs::path canonical = fs::canonical(candidate, ec);
    if (ec) {
      // Only a saved choice that no longer resolves produces a warning; other missing candidates
      // are skipped silently.
      if (saved && candidate == fs::path(*saved)) report.warnings.emplace_back(saved_choice_gone_text);
      continue;
    }
    // Non-files and paths already probed are skipped before the clock is checked.
    if (!is_file(canonical) || !probed.insert(canonical).second) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
    if (left <= 0ms) {
      // When time runs out, one warning is added and the remaining candidates go untested.
      report.warnings.emplace_back(scan_time_limit_text);
      break;
    }
    // For example, with 50 s of the 60 s budget used, 10 s remain, so this probe gets 10 s instead
    // of 15.
    auto tool = probe_blender(canonical, std::min<std::chrono::milliseconds>(probe_limit, left));
    if (tool)
      record_blender_tool(report, *tool);
    else
      report.warnings.push_back(std::move(tool.error()));
  }
  return report;
}

// Never destroyed: the start-up warm-up may still be probing on a pool thread while the process exits.
ExportDiscovery& export_discovery() {
  // Built on the first call; HOME and the Steam roots are read once, at that point.
  static auto* discovery =
      new ExportDiscovery{process_discovery_environment(), [] { return std::chrono::steady_clock::now(); }, {}, {}, {}};
  return *discovery;
}

Status store_discovery_report(ExportDiscovery& discovery, const ExportCapabilities& report) {
  // The time is taken before the lock and recorded as the moment the search finished.
  const auto finished = discovery.now();
  PoisonableLock::Guard cache(discovery.cache_lock);
  if (cache.poisoned()) return fail(discovery_unavailable_text);
  // Emplacing into the optional replaces any earlier report with its time.
  discovery.cache.emplace(finished, report);
  return {};
}

Result<ExportCapabilities> export_discovery_status(ExportDiscovery& discovery, bool refresh) {
  // scan_lock is held for the whole call, so a caller arriving during a search waits for it and
  // then sees its freshly stored report.
  PoisonableLock::Guard scan(discovery.scan_lock);
  if (scan.poisoned()) return fail(discovery_unavailable_text);
  if (!refresh) {
    PoisonableLock::Guard cache(discovery.cache_lock);
    if (cache.poisoned()) return fail(discovery_unavailable_text);
    if (discovery.cache) {
      const auto& [finished, report] = *discovery.cache;
      // Seconds truncate toward zero, so a report stored 119.9 s ago counts as 119 s and is still
      // fresh, while one stored 120 s ago is not.
      const bool fresh = std::chrono::duration_cast<std::chrono::seconds>(discovery.now() - finished) < cache_life;
      // If any detected Blender has been removed since the search, a new search runs. An empty
      // detected list passes this check.
      const bool files_there = std::all_of(report.detected.begin(), report.detected.end(),
                                           [](const ExportTool& tool) { return is_file(tool.path); });
      if (fresh && files_there) return report;
    }
  }
  // A refresh request, a stale cache and an empty cache all end here with a full search that
  // starts with no seed.
  ExportCapabilities report = discover_blender(discovery.environment, discovery.now, std::nullopt);
  auto stored = store_discovery_report(discovery, report);
  if (!stored) return fail(std::move(stored.error()));
  return report;
}

}  // namespace velmora::export_tools
