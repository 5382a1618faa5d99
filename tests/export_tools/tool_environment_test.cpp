#include "export_tools/tool_environment.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace velmora {
namespace {

using export_tools::tool_environment;
using Environment = std::vector<std::string>;

// Whatever the user's PATH holds (a second Python of Blender's version first of all), a tool finds on
// it only its own folder and the system's programs, and no variable that steers a Python.
TEST(ToolEnvironmentTest, ToolsSeeTheirOwnFolderAndTheSystemsAndNoUserPython) {
  testing::TempDir dir;
  const auto t = std::filesystem::canonical(dir.path());
  testing::write_script(t / "tool/blender", "");
  std::filesystem::create_directories(t / "links");
  std::filesystem::create_symlink(t / "tool/blender", t / "links/blender");
  const std::string path = "PATH=" + t.string() + "/tool:/bin:/usr/bin";
  const struct {
    const char* name;
    std::filesystem::path program;
    Environment given;
    Environment kept;
  } cases[] = {
      {"a second Python first on PATH",
       t / "tool/blender",
       {"HOME=/home/u", "PATH=/opt/python-3.11/bin:/usr/local/bin:/home/u/.pyenv/shims:/usr/bin:/bin", "LANG=C"},
       {"HOME=/home/u", path, "LANG=C"}},
      {"a tool reached through a link", t / "links/blender", {"PATH=bin:/usr/bin"}, {path}},
      {"no PATH at all", t / "tool/blender", {"HOME=/home/u"}, {"HOME=/home/u", path}},
      {"environments and Python's own variables",
       t / "tool/blender",
       {"VIRTUAL_ENV=/w/venv", "VIRTUAL_ENV_PROMPT=venv", "CONDA_PREFIX=/opt/conda", "CONDA_DEFAULT_ENV=base",
        "CONDA_PYTHON_EXE=/opt/conda/bin/python", "PYENV_VERSION=3.11.7", "PYTHONHOME=/w/venv", "PYTHONPATH=/w/lib",
        "PYTHONSTARTUP=/w/s.py", "PYTHONUSERBASE=/w", "PYTHON=x", "MYPYTHONPATH=kept", "PATH=/w/venv/bin:/usr/bin"},
       {"MYPYTHONPATH=kept", path}},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_environment(c.program, c.given), c.kept) << c.name;
}

}  // namespace
}  // namespace velmora
