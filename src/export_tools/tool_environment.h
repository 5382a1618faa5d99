#pragma once
// The environment that Blender and c4dpy run in: ours without the user's Python. Debian's Blender
// takes its Python prefix from the first "python3.X" of its own minor version on PATH (a venv's,
// pyenv's, a source build's in /usr/local/bin), and would then miss the modules that its importers
// and our scripts need. So a tool finds on PATH only what lies beside it and the system's programs,
// whatever the user's PATH holds.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::export_tools {

// `environment` without every PYTHON* variable and those of virtual environments, conda and pyenv,
// with PATH the folder of `program` (links followed) and then the system's default program folders.
// Entries are "NAME=value".
std::vector<std::string> tool_environment(const std::filesystem::path& program,
                                          const std::vector<std::string>& environment);

// The same for this process's environment.
std::vector<std::string> tool_environment(const std::filesystem::path& program);

}  // namespace velmora::export_tools
