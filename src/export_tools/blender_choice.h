#pragma once
// The manual Blender choice: choosing a Blender by hand, going back to the automatic search, and the
// one place that changes the saved choice.
#include <functional>
#include <optional>
#include <string>

#include "export_tools/capabilities.h"
#include "export_tools/discovery.h"
#include "platform/result.h"

namespace velmora::export_tools {

inline constexpr const char* no_exporter_text = "This Blender installation has no supported FBX or DAE exporter.";

// Writes (with a path) or removes (without) the saved choice.
Status saved_blender_path(const std::optional<std::string>& path);

// Forgets the saved choice and scans anew.
Result<ExportCapabilities> reset_export_blender(ExportDiscovery& discovery);

// The file picker: the chosen path, nothing when cancelled, or the dialog's error text.
using BlenderPicker = std::function<Result<std::optional<std::string>>()>;

// Nothing when the picker was cancelled; a refused choice changes neither the saved choice nor the
// cache. The picker and the probe run before the scan lock is taken.
Result<std::optional<ExportCapabilities>> choose_export_blender(ExportDiscovery& discovery, const BlenderPicker& pick);

}  // namespace velmora::export_tools
