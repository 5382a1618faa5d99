#pragma once
// A synthetic game installation in a temporary home, with the environment pointed at it and at a
// QA data folder, for tests that run the whole local road with the decompiler stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"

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

// A fixture base for suites that run the local road: one synthetic game per test process (CTest runs
// every case as its own process, in parallel), written when the suite starts, and a fresh QA data
// folder with the environment pointed at both for each case.
class LocalGameTest : public ::testing::Test {
 protected:
  // For the suite's SetUpTestSuite; `write` fills the new home.
  static void make_game(const std::string& name, const std::function<bool(const std::filesystem::path&)>& write) {
    home_ =
        new std::filesystem::path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())));
    std::filesystem::remove_all(*home_);
    ASSERT_TRUE(write(*home_));
  }
  // For the suite's TearDownTestSuite.
  static void remove_game() {
    std::filesystem::remove_all(*home_);
    delete home_;
    home_ = nullptr;
  }

  void SetUp() override {
    data_ = work_.path() / "velmora-qa-x";
    environment_ = std::make_unique<LocalGameEnvironment>(*home_, data_);
  }

  static inline std::filesystem::path* home_ = nullptr;
  TempDir work_;
  std::filesystem::path data_;
  std::unique_ptr<LocalGameEnvironment> environment_;
};

}  // namespace velmora::testing
