#pragma once
// The paint export: a finish's material, the item's composite-input (mask) material and their PNG
// textures copied into a build folder under asset names, described by a LocalPaint.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_models/exporter.h"
#include "platform/result.h"
#include "records/model_results.h"

namespace velmora::local_models {

using AssetFiles = std::map<std::string, std::string>;  // asset name -> file name in the build folder

// On success `files` gains the paint's entries; on failure it is unchanged and the work folder
// (prefix + "paint-raw" in the build folder) may remain for the caller to remove.
Result<records::LocalPaint> export_paint(const Decompiler& cli, const std::filesystem::path& archive,
                                         std::uint32_t definition_index, std::uint32_t paint_index,
                                         const std::filesystem::path& build_folder, std::string_view prefix,
                                         AssetFiles& files,
                                         const std::optional<std::filesystem::path>& shared_folder = std::nullopt);

// One decompiler run for one material or texture; with a shared folder (the headless export) each
// resource and output name is exported once and copied from there afterwards.
Status read_shared_material(const Decompiler& cli, const std::filesystem::path& archive, std::string_view resource,
                            const std::filesystem::path& output,
                            const std::optional<std::filesystem::path>& shared_folder = std::nullopt);

// Copies a finished shared material (without its marker) into target.
Status copy_material_folder(const std::filesystem::path& source, const std::filesystem::path& target);

// Lower-case hexadecimal SHA-256 of text.
std::string sha256_hex(std::string_view text);

Status store_paint_file(const std::filesystem::path& source, const std::filesystem::path& build_folder,
                        const std::string& asset, const std::string& file_name, AssetFiles& files);

// Appends every file below folder whose extension is exactly "png"; links are not followed.
Status collect_png_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& found);

}  // namespace velmora::local_models
