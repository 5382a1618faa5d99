#pragma once
// Installs the Unreal Editor plug-in "VelmoraImporter" into a project's Plugins folder. A plug-in
// that is not recognised is never overwritten: an identical one stays, one whose import script is
// the known earlier version gets the current script, anything else is refused.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::model_export {

inline constexpr const char* plugins_outside_text = "The project's Plugins folder points outside the project.";
inline constexpr const char* unreal_staging_prefix = ".velmora-importer-";

// SHA-256 of the earlier "velmora_unreal.py" (LF line ends), the one version the installer replaces.
inline constexpr std::string_view earlier_unreal_script_digest =
    "7aa9493fb792d7d4d0bba105372a7860cf63e6b058659854f370772d32563072";

std::string no_project_text(bool english);
std::string different_plugin_text(bool english);

// Lower-case hexadecimal SHA-256 of the text with every CR LF turned into LF.
std::string normalized_script_digest(std::string_view text);

// The plug-in folder of the project in `chosen`, or the refusal or the system's text.
Result<std::filesystem::path> install_unreal_plugin_files(const std::filesystem::path& chosen, bool english);

// A fresh plug-in: staged in Plugins and moved to `target` in one rename that never replaces
// anything; the staging folder is removed on failure.
Status install_fresh_unreal_plugin(const std::filesystem::path& plugins, const std::filesystem::path& target);

// Keeps (true), replaces the known earlier version of (true) or refuses (false) an installed script.
Result<bool> write_unreal_script(const std::filesystem::path& script, std::string_view current_text);

}  // namespace velmora::model_export
