#include "export_tools/tool_environment.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace velmora {
namespace {

using export_tools::without_user_python;
using Environment = std::vector<std::string>;

TEST(ToolEnvironmentTest, TheUsersPythonStaysOutAndEverythingElseStays) {
  // Environments that only PATH names, known by what their folders hold, beside folders that are not.
  testing::TempDir dir;
  const std::string t = dir.path().string();
  testing::write_file(dir.path() / "venv/pyvenv.cfg", "home = /usr/bin\n");
  testing::write_file(dir.path() / "pyenv/libexec/pyenv", "");
  for (const char* folder : {"venv/bin", "miniconda3/bin", "miniconda3/conda-meta", "miniconda3/condabin",
                             "pyenv/shims", "tool/bin", "tool/shims", "bin"})
    std::filesystem::create_directories(dir.path() / folder);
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
      {"environments on PATH alone",
       {"HOME=/home/u", "PATH=" + t + "/venv/bin:" + t + "/miniconda3/bin/:" + t + "/pyenv/shims:" + t +
                            "/miniconda3/condabin:" + t + "/tool/bin:" + t + "/tool/shims:" + t + "/bin:bin:/usr/bin"},
       {"HOME=/home/u",
        "PATH=" + t + "/miniconda3/condabin:" + t + "/tool/bin:" + t + "/tool/shims:" + t + "/bin:bin:/usr/bin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_python(c.given), c.kept) << c.name;
}

}  // namespace
}  // namespace velmora
