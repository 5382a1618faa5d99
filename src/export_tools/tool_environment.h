#pragma once
// The environment that Blender and c4dpy run in: ours without the user's Python. Debian's Blender
// takes its Python prefix from the first python3 on PATH, so an active virtual environment would
// hand it a library without the modules that its importers and our scripts need, whether or not the
// environment was activated.
#include <string>
#include <vector>

namespace velmora::export_tools {

// Drops every PYTHON* variable and those of virtual environments, conda and pyenv, and takes the
// environments' own folders (a venv's or conda's bin, pyenv's shims) out of PATH, those the variables
// name and those known by what they hold on disk. Entries are "NAME=value".
std::vector<std::string> without_user_python(const std::vector<std::string>& environment);

// The same for this process's environment.
std::vector<std::string> tool_environment();

}  // namespace velmora::export_tools
