#include "export_tools/tool_environment.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using export_tools::without_user_python;
using Environment = std::vector<std::string>;

TEST(ToolEnvironmentTest, TheUsersPythonStaysOutAndEverythingElseStays) {
  const struct {
    const char* name;
    Environment given;
    Environment kept;
  } cases[] = {
      {"virtual environment",
       {"HOME=/home/u", "VIRTUAL_ENV=/w/venv/", "PATH=/w/venv/bin:/usr/bin::/w/venv/bin/x", "LANG=C"},
       {"HOME=/home/u", "PATH=/usr/bin::/w/venv/bin/x", "LANG=C"}},
      {"conda",
       {"CONDA_PREFIX=/opt/conda/envs/a", "CONDA_DEFAULT_ENV=a", "PATH=/opt/conda/envs/a/bin:/opt/conda/condabin"},
       {"PATH=/opt/conda/condabin"}},
      {"pyenv in the home folder",
       {"HOME=/home/u", "PYENV_VERSION=3.12.1",
        "PATH=/home/u/.pyenv/plugins/pyenv-virtualenv/shims:/home/u/.pyenv/shims:/home/u/.pyenv/bin:/bin"},
       {"HOME=/home/u", "PATH=/home/u/.pyenv/bin:/bin"}},
      {"pyenv elsewhere",
       {"PYENV_ROOT=/opt/pyenv", "PATH=/opt/pyenv/shims:/bin"},
       {"PYENV_ROOT=/opt/pyenv", "PATH=/bin"}},
      {"Python's own variables",
       {"PYTHONHOME=/w/venv", "PYTHONPATH=/w/lib", "PYTHONSTARTUP=/w/s.py", "PYTHONUSERBASE=/w", "PYTHON=x",
        "MYPYTHONPATH=kept"},
       {"MYPYTHONPATH=kept"}},
      {"no environment to leave", {"PATH=/usr/bin:/bin", "VIRTUAL_ENV="}, {"PATH=/usr/bin:/bin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_python(c.given), c.kept) << c.name;
}

}  // namespace
}  // namespace velmora
