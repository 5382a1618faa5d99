#pragma once
// A synthetic game installation in a temporary home, with the environment pointed at it and at a
// QA data folder, for tests that run the whole local road with the decompiler stand-in.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/test_files.h"

namespace velmora::testing {

inline const std::filesystem::path fake_game_program =
    std::filesystem::path(VELMORA_BINARY_DIR) / "tools/fake-game/velmora-fake-game";

// The whole small game plus these extra resources (paints and their textures).
inline bool write_local_game(const std::filesystem::path& home, const std::vector<std::string>& extra) {
  const std::filesystem::path list = home.parent_path() / (home.filename().string() + "-resources.txt");
  {
    std::ofstream out(list);
    for (const std::string& resource : extra) out << resource << "\n";
  }
  const std::string command =
      fake_game_program.string() + " --full --resources '" + list.string() + "' '" + home.string() + "' >/dev/null";
  const bool written = std::system(command.c_str()) == 0;
  std::filesystem::remove(list);
  return written;
}

// Every resource that the carried tables name (the generated resource list).
inline bool write_full_local_game(const std::filesystem::path& home) {
  const std::string command = fake_game_program.string() + " --full '" + home.string() + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// HOME, the QA data folder and the stand-in's call log for the life of the object.
class LocalGameEnvironment {
 public:
  LocalGameEnvironment(const std::filesystem::path& home, const std::filesystem::path& data)
      : home_("HOME", home.string()),
        data_home_("XDG_DATA_HOME", std::nullopt),
        config_home_("XDG_CONFIG_HOME", std::nullopt),
        qa_("VELMORA_QA_DATA_DIR", data.string()),
        call_log_("VELMORA_STANDIN_CALL_LOG", (data.parent_path() / "calls.jsonl").string()),
        log_(data.parent_path() / "calls.jsonl") {}

  // Decompiler runs so far.
  std::size_t calls() const {
    std::ifstream in(log_);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) lines += !line.empty();
    return lines;
  }
  const std::filesystem::path& call_log() const { return log_; }

 private:
  ScopedEnv home_;
  ScopedEnv data_home_;
  ScopedEnv config_home_;
  ScopedEnv qa_;
  ScopedEnv call_log_;
  std::filesystem::path log_;
};

}  // namespace velmora::testing
