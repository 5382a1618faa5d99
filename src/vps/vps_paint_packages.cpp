/*
 * Builds one paint package for a finish. It resets the component work folder and exports the paint
 * record and its material files there. Each file is then stored as a blob, and one JSON file is
 * written that holds the asset-to-blob map beside the paint record. Each step's failure is
 * returned at once, so a failed build writes no package file.
 */
#include "vps/vps_paint_packages.h"

#include "local_models/paint_export.h"
#include "records/json_atomic.h"
#include "records/record_io.h"
#include "vps/vps_component_builders.h"

namespace velmora::vps {

using local_models::AssetFiles;
using local_models::export_paint;
using records::write_json_atomic;

std::string paint_package_path(const std::string& revision, std::uint32_t definition_index, std::uint32_t paint_index) {
  return "v2/paint/" + revision + "/" + std::to_string(definition_index) + "-" + std::to_string(paint_index) + ".json";
}

Result<std::string> build_paint_package(ComponentContext& context, std::uint32_t definition_index,
                                        std::uint32_t paint_index) {
  // A failed reset of the work folder ends the build before anything is exported into it.
  if (auto work = reset_component_work(context); !work) return fail(std::move(work.error()));
  AssetFiles files;
  auto paint = export_paint(context.exporter, context.archive, definition_index, paint_index, context.work, "", files,
                            context.output / ".material-cache");
  if (!paint) return fail(std::move(paint.error()));
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [asset, relative] : files) {
    auto blob = store_component_blob(context, context.work / relative);
    if (!blob) return fail(std::move(blob.error()));
    stored[asset] = *blob;
  }
  auto paint_value = records::to_value(*paint);
  if (!paint_value) return fail(std::move(paint_value.error()));
  // For example, revision "r7", definition 12 and paint 3 give "v2/paint/r7/12-3.json". That path,
  // relative to the output folder, is also what the function returns.
  const std::string path = paint_package_path(context.index.revision, definition_index, paint_index);
  if (auto written =
          write_json_atomic(context.output / path, nlohmann::json{{"files", stored}, {"paint", *paint_value}});
      !written)
    return fail(std::move(written.error()));
  return path;
}

}  // namespace velmora::vps
