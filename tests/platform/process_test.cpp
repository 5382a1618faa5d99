#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "../support/test_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::process_group_gone_soon;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_script;

class ProcessTest : public ::testing::Test {
 protected:
  ProcessSpec spec_for(const std::string& script_body) {
    write_script(dir_.path() / "child.sh", script_body);
    ProcessSpec spec;
    spec.program = dir_.path() / "child.sh";
    spec.working_dir = dir_.path();
    log_fd_ = ::open((dir_.path() / "child.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    spec.output_fd = log_fd_;
    return spec;
  }
  ExitStatus wait_for(ChildProcess& child) {
    for (int i = 0; i < 1000; ++i) {
      auto ended = child.try_wait();
      EXPECT_TRUE(ended.has_value());
      if (!ended) return {};
      if (ended->has_value()) return **ended;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "child did not end";
    return {};
  }
  pid_t read_pid(const char* name) {
    for (int i = 0; i < 500; ++i) {
      const std::string text = read_file(dir_.path() / name);
      if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void TearDown() override {
    if (log_fd_ >= 0) ::close(log_fd_);
  }

  TempDir dir_;
  int log_fd_ = -1;
};

TEST_F(ProcessTest, RunsWithArgumentsFolderNullInputAndBothStreamsInTheLog) {
  ProcessSpec spec =
      spec_for("printf '%s|' \"$@\"; echo; pwd; read line; echo \"stdin=[$line]\"; echo to-stderr >&2; exit 3\n");
  spec.arguments = {"two words", "$HOME", ";rm -rf /", ""};
  auto child = spawn_process(spec);
  ASSERT_TRUE(child) << child.error();
  const ExitStatus status = wait_for(*child);
  EXPECT_EQ(status.code, 3);
  EXPECT_FALSE(status.signaled);
  EXPECT_EQ(read_file(dir_.path() / "child.log"),
            "two words|$HOME|;rm -rf /||\n" + dir_.path().string() + "\nstdin=[]\nto-stderr\n");
}

TEST_F(ProcessTest, KillingEndsTheWholeGroupAndReapsTheChild) {
  auto child = spawn_process(spec_for("sleep 30 & echo $! > helper.pid; echo $$ > child.pid; wait\n"));
  ASSERT_TRUE(child) << child.error();
  const pid_t group = child->group();
  ASSERT_EQ(read_pid("child.pid"), child->pid());
  ASSERT_GT(read_pid("helper.pid"), 0);
  EXPECT_EQ(::getpgid(child->pid()), group);
  child->kill_and_wait();
  EXPECT_TRUE(process_group_gone_soon(group));
  EXPECT_EQ(::kill(group, 0), -1) << "the child itself must be reaped";
}

TEST_F(ProcessTest, WhatTheChildLeftRunningEndsWithIt) {
  auto child = spawn_process(spec_for("sleep 30 & echo $! > helper.pid\nexit 0\n"));
  ASSERT_TRUE(child) << child.error();
  const pid_t group = child->group();
  ASSERT_GT(read_pid("helper.pid"), 0);
  EXPECT_EQ(wait_for(*child).code, 0);
  EXPECT_TRUE(process_group_gone_soon(group));
}

TEST_F(ProcessTest, AChildEndedByASignalIsReportedAsSuch) {
  auto child = spawn_process(spec_for("kill -SEGV $$\n"));
  ASSERT_TRUE(child) << child.error();
  const ExitStatus status = wait_for(*child);
  EXPECT_TRUE(status.signaled);
  EXPECT_EQ(status.code, 128 + SIGSEGV);
}

TEST_F(ProcessTest, AMissingProgramFailsWithTheSystemDescription) {
  ProcessSpec spec;
  spec.program = dir_.path() / "absent";
  auto child = spawn_process(spec);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST_F(ProcessTest, DroppingARunningChildKillsIt) {
  pid_t group = -1;
  {
    auto child = spawn_process(spec_for("sleep 30\n"));
    ASSERT_TRUE(child) << child.error();
    group = child->group();
  }
  EXPECT_TRUE(process_group_gone_soon(group));
}

}  // namespace
}  // namespace velmora::platform
