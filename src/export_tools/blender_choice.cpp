/*
 * Changes the saved Blender choice and then refreshes the cached tool report to match it. Both
 * entry points take the discovery's scan lock before they touch the saved choice, so they cannot
 * interleave with a search that runs through that lock. choose_export_blender runs the picker and
 * the probe first, outside the lock, and saves only a Blender that has an FBX or DAE exporter.
 * scan_and_store then runs a full search, seeded with the chosen tool, and writes the result to
 * the cache.
 */
#include "export_tools/blender_choice.h"

#include "export_tools/blender_probe.h"
#include "platform/registry.h"

namespace velmora::export_tools {

using platform::PoisonableLock;

namespace {

using namespace std::chrono_literals;
namespace reg = platform;

// The manual choice gets a longer probe limit than one candidate of the automatic search, which
// gets 15 s.
constexpr auto choice_probe_limit = 20s;

// Runs a scan under the held scan lock and caches it.
Result<ExportCapabilities> scan_and_store(ExportDiscovery& discovery, const std::optional<ExportTool>& initial) {
  // The caller already holds scan_lock, and storing takes cache_lock inside it, so the locks are
  // always taken scan first, then cache.
  ExportCapabilities report = discover_blender(discovery.environment, discovery.now, initial);
  auto stored = store_discovery_report(discovery, report);
  if (!stored) return fail(std::move(stored.error()));
  return report;
}

}  // namespace

Status saved_blender_path(const std::optional<std::string>& path) {
  return reg::save_registry_choice(blender_choice_key, blender_choice_value, path);
}

Result<ExportCapabilities> reset_export_blender(ExportDiscovery& discovery) {
  // If the guard reports the lock poisoned, nothing is removed and no search runs.
  PoisonableLock::Guard scan(discovery.scan_lock);
  if (scan.poisoned()) return fail(discovery_unavailable_text);
  // The saved choice is removed before the search runs, so a failed removal leaves the cache as it
  // was.
  auto removed = saved_blender_path(std::nullopt);
  if (!removed) return fail(std::move(removed.error()));
  return scan_and_store(discovery, std::nullopt);
}

Result<std::optional<ExportCapabilities>> choose_export_blender(ExportDiscovery& discovery, const BlenderPicker& pick) {
  auto chosen = pick();
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return std::optional<ExportCapabilities>();
  // The probe runs before the lock is taken, so a Blender that stalls for up to 20 s does not hold
  // up other searches.
  auto tool = probe_blender(**chosen, choice_probe_limit);
  if (!tool) return fail(std::move(tool.error()));
  // A Blender that has glTF but neither exporter is refused here, before anything is saved.
  if (!tool->fbx && !tool->dae) return fail(no_exporter_text);

  PoisonableLock::Guard scan(discovery.scan_lock);
  if (scan.poisoned()) return fail(discovery_unavailable_text);
  // This saves the display form of the canonical path, not the path the picker returned.
  auto saved = saved_blender_path(tool->path);
  if (!saved) return fail(std::move(saved.error()));
  // Seeding the search with the probed tool marks its path as probed, so the candidate loop skips
  // it instead of probing it a second time.
  auto report = scan_and_store(discovery, *tool);
  if (!report) return fail(std::move(report.error()));
  return std::optional<ExportCapabilities>(std::move(*report));
}

}  // namespace velmora::export_tools
