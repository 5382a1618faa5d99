#include "export_tools/capabilities.h"

#include "records/record_io.h"

namespace velmora::export_tools {

std::string capabilities_json(const ExportCapabilities& report) {
  // Paths reach the report in their lossy display form, so every text is UTF-8.
  auto text = records::write_text(report);
  return text ? std::move(*text) : std::string("null");
}

void record_blender_tool(ExportCapabilities& report, const ExportTool& tool) {
  if (tool.fbx && !report.fbx_tool) report.fbx_tool = tool;
  if (tool.dae && !report.dae_tool) report.dae_tool = tool;
  report.blender = true;
  report.fbx = report.fbx_tool.has_value();
  report.dae = report.dae_tool.has_value();
  report.detected.push_back(tool);
}

}  // namespace velmora::export_tools

VELMORA_RECORD_IO(velmora::export_tools::ExportCapabilities);
