#pragma once
// Stand-in "blender" programs for the search and the probe: shell scripts that answer the probe's
// report line, and count their runs in a file.
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace velmora::testing {

inline std::string probe_line(const std::string& version, bool fbx, bool dae) {
  return std::string("VELMORA_EXPORT_TOOLS {\"version\": \"") + version +
         "\", \"gltf\": true, \"fbx\": " + (fbx ? "true" : "false") + ", \"dae\": " + (dae ? "true" : "false") + "}";
}

// A Blender at `path` that appends its own path to `runs` each time it is started.
inline void write_blender(const std::filesystem::path& path, const std::filesystem::path& runs,
                          const std::string& version, bool fbx, bool dae) {
  write_script(path, "echo \"$0\" >> '" + runs.string() + "'\necho 'Blender " + version + "'\necho '" +
                         probe_line(version, fbx, dae) + "'\necho 'Blender quit'\n");
}

inline int count_lines(const std::filesystem::path& file) {
  const std::string text = read_file(file);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace velmora::testing
