#pragma once
// Finds the Blender installations that can convert exports (each checked by one probe) and the
// Cinema 4D installations, and keeps the last report for two minutes.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export_tools/capabilities.h"
#include "platform/data_dir.h"
#include "platform/poisonable_lock.h"
#include "platform/result.h"

namespace velmora::export_tools {

// Where the Blender chosen by hand is saved: a value under the program's settings key.
inline constexpr const char* blender_choice_key = "Software\\Velmora";
inline constexpr const char* blender_choice_value = "ExportBlenderPath";

inline constexpr const char* discovery_unavailable_text = "Export discovery is unavailable.";
inline constexpr const char* saved_choice_gone_text =
    "The saved Blender path is no longer available. Choose blender again.";
inline constexpr const char* scan_time_limit_text = "The scan reached its time limit. You can choose blender directly.";

// Where the search looks: the process's own values in the program, temporary folders in tests.
struct DiscoveryEnvironment {
  std::filesystem::path system_root = "/";  // holds opt/, usr/bin/, usr/share/ ...
  std::optional<std::filesystem::path> home;
  platform::EnvironmentLookup variables;  // BLENDER_PATH, PATH, XDG_DATA_HOME, XDG_DATA_DIRS, VELMORA_C4D_R21_PATH
  std::vector<std::filesystem::path> steam_roots;
};

DiscoveryEnvironment process_discovery_environment();

using DiscoveryClock = std::function<std::chrono::steady_clock::time_point()>;

struct Cinema4dInstall {
  std::string version;
  std::filesystem::path c4dpy;
};

// Newest version text first (byte order, descending); each version once.
std::vector<Cinema4dInstall> find_cinema4d_r21(const DiscoveryEnvironment& environment);
std::optional<std::filesystem::path> cinema4d_r21_path(const DiscoveryEnvironment& environment);

// Every place a Blender may be, in the order they are tried; nothing is checked yet.
std::vector<std::filesystem::path> blender_candidates(const DiscoveryEnvironment& environment,
                                                      const std::optional<std::string>& saved_choice);

// The saved manual choice, or nothing.
std::optional<std::string> saved_blender_choice();

// Never fails: every problem is a warning of the report.
ExportCapabilities discover_blender(const DiscoveryEnvironment& environment, const DiscoveryClock& now,
                                    const std::optional<ExportTool>& initial);

// The search's state: the scan lock (every scan and every change of the saved choice) is always
// taken before the cache lock.
struct ExportDiscovery {
  DiscoveryEnvironment environment;
  DiscoveryClock now;
  platform::PoisonableLock scan_lock;
  platform::PoisonableLock cache_lock;
  std::optional<std::pair<std::chrono::steady_clock::time_point, ExportCapabilities>> cache;  // under cache_lock
};

// The program's one instance.
ExportDiscovery& export_discovery();

// The cached report while it is under 120 s old and its Blender files still exist, else a new scan.
Result<ExportCapabilities> export_discovery_status(ExportDiscovery& discovery, bool refresh);

// Replaces the cache; the caller holds the scan lock.
Status store_discovery_report(ExportDiscovery& discovery, const ExportCapabilities& report);

}  // namespace velmora::export_tools
