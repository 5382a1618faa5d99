#pragma once
// Stand-in "blender" programs for the search and the probe: shell scripts that answer the probe's
// report line, and count their runs in a file or hand the conversions to Debian's Blender.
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

// A Blender at `path` that answers the probe at once, as Debian's Blender 3.4.1 would, and hands
// every other run to Debian's Blender: a case about a conversion then does not hang on how long a
// cold Blender takes to start on a loaded machine.
inline void write_quickly_probed_blender(const std::filesystem::path& path) {
  write_script(path, "case \"$*\" in *VELMORA_EXPORT_TOOLS*) echo '" + probe_line("3.4.1", true, true) +
                         "'; exit 0;; esac\nexec /usr/bin/blender \"$@\"\n");
}

inline int count_lines(const std::filesystem::path& file) {
  const std::string text = read_file(file);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace velmora::testing
