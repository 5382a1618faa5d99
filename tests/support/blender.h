#pragma once
// Imports GLB files into Debian's Blender, all of them in one run, and reports each file's actions.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_process.h"

namespace velmora::testing {

struct BlenderImport {
  int exit_code = -1;
  std::string log;                                          // Blender's output, for failure messages
  std::map<std::string, std::vector<std::string>> actions;  // file -> action names after its import
};

// Each file is imported into an empty scene; an import that does not finish raises, and Blender
// then exits with 1.
inline BlenderImport blender_import(const std::vector<std::filesystem::path>& files) {
  static constexpr const char* script =
      "import bpy, numpy, sys\n"
      // Blender 3.4's glTF importer still uses numpy.bool, which NumPy 1.24 removed.
      "if not hasattr(numpy, 'bool'):\n"
      "    numpy.bool = bool\n"
      "for path in sys.argv[sys.argv.index('--') + 1:]:\n"
      "    bpy.ops.wm.read_factory_settings(use_empty=True)\n"
      "    result = bpy.ops.import_scene.gltf(filepath=path)\n"
      "    assert result == {'FINISHED'}, (path, result)\n"
      "    print('velmora-actions\\t' + path + '\\t' + '\\t'.join(sorted(a.name for a in bpy.data.actions)))\n";
  std::vector<std::string> argv = {
      "/usr/bin/blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python-expr", script, "--"};
  for (const auto& file : files) argv.push_back(file.string());
  const ProcessResult run = run_process(argv);
  BlenderImport result{run.exit_code, run.out + run.err, {}};
  std::size_t start = 0;
  while (start < run.out.size()) {
    const std::size_t end = std::min(run.out.find('\n', start), run.out.size());
    const std::string line = run.out.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("velmora-actions\t")) continue;
    std::vector<std::string> fields;
    for (std::size_t at = 0; at <= line.size();) {
      const std::size_t tab = std::min(line.find('\t', at), line.size());
      fields.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    result.actions[fields[1]] = std::vector<std::string>(fields.begin() + 2, fields.end());
    if (result.actions[fields[1]].size() == 1 && result.actions[fields[1]][0].empty())
      result.actions[fields[1]].clear();
  }
  return result;
}

}  // namespace velmora::testing
