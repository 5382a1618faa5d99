#include "export_tools/tool_environment.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

extern char** environ;

namespace velmora::export_tools {
namespace {

// Read by Python tools to choose an interpreter or environment; PYTHON* are Python's own.
constexpr std::string_view environment_variables[] = {"VIRTUAL_ENV",       "VIRTUAL_ENV_PROMPT", "CONDA_PREFIX",
                                                      "CONDA_DEFAULT_ENV", "CONDA_PYTHON_EXE",   "PYENV_VERSION"};

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool steers_python(std::string_view name) {
  return name.starts_with("PYTHON") || std::find(std::begin(environment_variables), std::end(environment_variables),
                                                 name) != std::end(environment_variables);
}

std::optional<std::string> value_of(const std::vector<std::string>& environment, std::string_view name) {
  for (const auto& entry : environment)
    if (name_of(entry) == name && entry.size() > name.size()) return entry.substr(name.size() + 1);
  return std::nullopt;
}

// "/a/b/" and "/a/b" name one folder.
std::string_view folder(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

struct PythonFolders {
  std::vector<std::string> bins;          // a venv's and conda's bin
  std::optional<std::string> pyenv_root;  // its shims folders, the plug-ins' ones too
};

PythonFolders python_folders(const std::vector<std::string>& environment) {
  PythonFolders folders;
  for (const char* name : {"VIRTUAL_ENV", "CONDA_PREFIX"})
    if (auto prefix = value_of(environment, name); prefix && !prefix->empty())
      folders.bins.push_back(std::string(folder(*prefix)) + "/bin");
  if (auto root = value_of(environment, "PYENV_ROOT"); root && !root->empty())
    folders.pyenv_root = std::string(folder(*root));
  else if (auto home = value_of(environment, "HOME"); home && !home->empty())
    folders.pyenv_root = std::string(folder(*home)) + "/.pyenv";
  return folders;
}

bool holds(const std::filesystem::path& folder, const char* name) {
  std::error_code ec;
  return std::filesystem::exists(folder / name, ec);
}

// A folder on PATH that no variable names, known by what lies beside it: a venv's bin has pyvenv.cfg
// above it, conda's (an old install's base too) conda-meta, and pyenv's shims sit in its own checkout.
bool is_unnamed_python_folder(std::string_view entry) {
  const std::filesystem::path path(entry);
  // A relative entry would be judged by whatever folder the program was started in.
  if (!path.is_absolute()) return false;
  const std::filesystem::path parent = path.parent_path();
  if (path.filename() == "bin") return holds(parent, "pyvenv.cfg") || holds(parent, "conda-meta");
  return path.filename() == "shims" && holds(parent, "libexec/pyenv");
}

bool is_python_folder(std::string_view entry, const PythonFolders& folders) {
  entry = folder(entry);
  if (std::find(folders.bins.begin(), folders.bins.end(), entry) != folders.bins.end()) return true;
  const auto& root = folders.pyenv_root;
  if (root && entry.starts_with(*root + "/") && entry.ends_with("/shims")) return true;
  return is_unnamed_python_folder(entry);
}

std::string cleaned_path(std::string_view path, const PythonFolders& folders) {
  std::string kept;
  bool first = true;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string_view entry = path.substr(start, end - start);
    if (!is_python_folder(entry, folders)) {
      if (!first) kept += ':';
      kept += entry;
      first = false;
    }
    start = end + 1;
  }
  return kept;
}

}  // namespace

std::vector<std::string> without_user_python(const std::vector<std::string>& environment) {
  const PythonFolders folders = python_folders(environment);
  std::vector<std::string> kept;
  for (const auto& entry : environment) {
    const std::string_view name = name_of(entry);
    if (steers_python(name)) continue;
    if (name == "PATH" && entry.size() > name.size())
      kept.push_back("PATH=" + cleaned_path(std::string_view(entry).substr(name.size() + 1), folders));
    else
      kept.push_back(entry);
  }
  return kept;
}

std::vector<std::string> tool_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return without_user_python(environment);
}

}  // namespace velmora::export_tools
