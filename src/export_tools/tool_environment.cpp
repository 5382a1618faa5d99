#include "export_tools/tool_environment.h"

#include <unistd.h>

#include <algorithm>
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

// The C library's own answer for where the system's programs are, as used when PATH is unset.
std::string system_path() {
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/usr/bin:/bin";
  std::string path(size, '\0');
  ::confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

std::string tool_path(const std::filesystem::path& program) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(program, ec);
  if (ec) real = program;
  const std::string folder = real.parent_path().string();
  // A folder whose name holds the separator cannot be one entry of PATH.
  if (!real.is_absolute() || folder.find(':') != std::string::npos) return system_path();
  return folder + ":" + system_path();
}

}  // namespace

std::vector<std::string> tool_environment(const std::filesystem::path& program,
                                          const std::vector<std::string>& environment) {
  const std::string path = "PATH=" + tool_path(program);
  std::vector<std::string> kept;
  bool has_path = false;
  for (const auto& entry : environment) {
    const std::string_view name = name_of(entry);
    if (steers_python(name)) continue;
    has_path = has_path || name == "PATH";
    kept.push_back(name == "PATH" ? path : entry);
  }
  if (!has_path) kept.push_back(path);
  return kept;
}

std::vector<std::string> tool_environment(const std::filesystem::path& program) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return tool_environment(program, environment);
}

}  // namespace velmora::export_tools
