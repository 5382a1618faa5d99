#pragma once
// The export-tool report: which Blender converts to FBX, which to DAE, every usable Blender found,
// the Cinema 4D versions present, the saved manual choice and the warnings of the search.
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace velmora::export_tools {

// One usable Blender; every recorded one also has the glTF importer.
struct ExportTool {
  std::string path;  // display form of the canonical path
  std::string version;
  bool fbx = false;
  bool dae = false;
  bool operator==(const ExportTool&) const = default;
};
inline auto record_declaration(const ExportTool*) {
  using namespace records::declare;
  using R = ExportTool;
  return record<R>("ExportTool", required("path", &R::path), required("version", &R::version), required("fbx", &R::fbx),
                   required("dae", &R::dae));
}

struct ExportCapabilities {
  bool blender = false;
  bool fbx = false;
  bool dae = false;
  bool cinema_r21 = false;
  std::vector<std::string> cinema_versions;
  std::optional<ExportTool> fbx_tool;
  std::optional<ExportTool> dae_tool;
  std::vector<ExportTool> detected;
  std::optional<std::string> manual_path;
  std::vector<std::string> warnings;
  bool operator==(const ExportCapabilities&) const = default;
};
inline auto record_declaration(const ExportCapabilities*) {
  using namespace records::declare;
  using R = ExportCapabilities;
  return record<R>("ExportCapabilities", required("blender", &R::blender), required("fbx", &R::fbx),
                   required("dae", &R::dae), required("cinemaR21", &R::cinema_r21),
                   required("cinemaVersions", &R::cinema_versions), optional("fbxTool", &R::fbx_tool),
                   optional("daeTool", &R::dae_tool), required("detected", &R::detected),
                   optional("manualPath", &R::manual_path), required("warnings", &R::warnings));
}

// Compact JSON with the keys in the order above.
std::string capabilities_json(const ExportCapabilities& report);

// The first tool with each exporter takes that role; every tool is listed in `detected`.
void record_blender_tool(ExportCapabilities& report, const ExportTool& tool);

}  // namespace velmora::export_tools
