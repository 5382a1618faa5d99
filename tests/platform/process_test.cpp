/*
 * Tests spawn_process and the ChildProcess it returns, using real shell scripts as children. The
 * fixture writes each script into a temporary folder and runs it from there. Its output goes to
 * child.log, which the tests then read. Children run in their own process group. The tests check
 * how arguments, the environment, file descriptors and exit statuses are passed, and that killing,
 * dropping or outliving the parent ends the whole group. wait_for and read_pid poll instead of
 * blocking, so a broken child fails the test rather than hanging it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "support/test_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::process_group_alive;
using velmora::testing::process_group_gone_soon;
using velmora::testing::read_file;
using velmora::testing::TempDir;
using velmora::testing::write_script;

class ProcessTest : public ::testing::Test {
 protected:
  // Each call rewrites child.sh and reopens child.log truncated, closing the previous log
  // descriptor first so that repeated calls in one test do not leak descriptors.
  ProcessSpec spec_for(const std::string& script_body) {
    write_script(dir_.path() / "child.sh", script_body);
    ProcessSpec spec;
    spec.program = dir_.path() / "child.sh";
    spec.working_dir = dir_.path();
    if (log_fd_ >= 0) ::close(log_fd_);
    log_fd_ = ::open((dir_.path() / "child.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    spec.output_fd = log_fd_;
    return spec;
  }
  ExitStatus wait_for(ChildProcess& child) {
    // Polls for up to 1000 × 10 ms = 10 s. The outer result of try_wait failing is an error. An
    // empty inner value means the child is still running.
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
    // Waits for up to 500 × 10 ms = 5 s. It accepts the text only once it ends with a newline, so
    // a pid that is only partly written is never parsed. It returns -1 if the file never
    // completes.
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
  // The arguments reach the script as they are, with no shell expansion. With four arguments
  // printf gives "two words|$HOME|;rm -rf /||": the last "|" comes from the empty fourth argument.
  // The read finds empty input, and stderr goes to the same log.
  spec.arguments = {"two words", "$HOME", ";rm -rf /", ""};
  auto child = spawn_process(spec);
  ASSERT_TRUE(child) << child.error();
  const ExitStatus status = wait_for(*child);
  EXPECT_EQ(status.code, 3);
  EXPECT_FALSE(status.signaled);
  EXPECT_EQ(read_file(dir_.path() / "child.log"),
            "two words|$HOME|;rm -rf /||\n" + dir_.path().string() + "\nstdin=[]\nto-stderr\n");
}

TEST_F(ProcessTest, ASeparateErrorDescriptorTakesStandardErrorOutOfTheLog) {
  ProcessSpec spec = spec_for("echo to-stdout; echo to-stderr >&2\n");
  const int errors = ::open((dir_.path() / "child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(errors, 0);
  spec.error_fd = errors;
  auto child = spawn_process(spec);
  ::close(errors);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(wait_for(*child).code, 0);
  EXPECT_EQ(read_file(dir_.path() / "child.log"), "to-stdout\n");
  EXPECT_EQ(read_file(dir_.path() / "child.err"), "to-stderr\n");
}

TEST_F(ProcessTest, AGivenEnvironmentReplacesOursWhole) {
  velmora::testing::ScopedEnv ours("VELMORA_PARENT_ONLY", "set");
  ProcessSpec spec = spec_for("echo \"${GIVEN-unset} ${VELMORA_PARENT_ONLY-unset}\"\n");
  // The entry splits at its first '=', so GIVEN is "a=b". The parent's variable is missing in the
  // child, which shows the given list replaces the environment entirely.
  spec.environment = std::vector<std::string>{"GIVEN=a=b"};
  auto child = spawn_process(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(wait_for(*child).code, 0);
  EXPECT_EQ(read_file(dir_.path() / "child.log"), "a=b unset\n");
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
  // kill with signal 0 still succeeds on an unreaped zombie, so -1 shows the child was both killed
  // and reaped.
  EXPECT_EQ(::kill(group, 0), -1) << "the child itself must be reaped";
}

TEST_F(ProcessTest, WhatTheChildLeftRunningEndsWithIt) {
  auto child = spawn_process(spec_for("sleep 30 & echo $! > helper.pid\nexit 0\n"));
  ASSERT_TRUE(child) << child.error();
  const pid_t group = child->group();
  ASSERT_GT(read_pid("helper.pid"), 0);
  EXPECT_EQ(wait_for(*child).code, 0);
  // The background sleep shares the child's group, and it must end soon after the child exits by
  // itself.
  EXPECT_TRUE(process_group_gone_soon(group));
}

TEST_F(ProcessTest, AChildEndedByASignalIsReportedAsSuch) {
  auto child = spawn_process(spec_for("kill -SEGV $$\n"));
  ASSERT_TRUE(child) << child.error();
  const ExitStatus status = wait_for(*child);
  EXPECT_TRUE(status.signaled);
  // A death by signal is reported as 128 plus the signal number, here 128 + 11 = 139 on Linux,
  // with signaled set.
  EXPECT_EQ(status.code, 128 + SIGSEGV);
}

TEST_F(ProcessTest, AMissingProgramFailsWithTheSystemDescription) {
  ProcessSpec spec;
  spec.program = dir_.path() / "absent";
  auto child = spawn_process(spec);
  ASSERT_FALSE(child);
  // The spawn error is the system's text for the missing file.
  EXPECT_EQ(child.error(), "No such file or directory");
}

TEST_F(ProcessTest, DroppingARunningChildKillsIt) {
  pid_t group = -1;
  {
    auto child = spawn_process(spec_for("sleep 30\n"));
    ASSERT_TRUE(child) << child.error();
    group = child->group();
  }
  // Destroying the ChildProcess at the end of the inner scope ends the group of a child that is
  // still running.
  EXPECT_TRUE(process_group_gone_soon(group));
}

TEST_F(ProcessTest, OnlyTheStandardStreamsReachTheChild) {
  // Opened without close-on-exec, as another thread's open could be.
  const int stray = ::open((dir_.path() / "stray.marker").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(stray, 0);
  auto child = spawn_process(spec_for("ls -l /proc/$$/fd\n"));
  ::close(stray);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(wait_for(*child).code, 0);
  const std::string listing = read_file(dir_.path() / "child.log");
  EXPECT_NE(listing.find("child.log"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("stray.marker"), std::string::npos) << listing;
  // Only the log may appear in the listing. A stray descriptor or any pipe there would mean extra
  // descriptors reached the child.
  EXPECT_EQ(listing.find("pipe:"), std::string::npos) << listing;
}

TEST_F(ProcessTest, AChildMadeToEndWithItsParentDiesWhenTheParentIsKilledOutright) {
  for (const bool end_with_parent : {true, false}) {
    ProcessSpec spec = spec_for("exec sleep 30\n");
    spec.end_with_parent = end_with_parent;
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    // The parent is a process of its own, so the test can kill it as a crash would.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      auto child = spawn_process(spec);
      const pid_t pid = child ? child->pid() : -1;
      if (::write(channel[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(channel[1]);
    pid_t child = -1;
    const bool got = ::read(channel[0], &child, sizeof child) == sizeof child;
    ::close(channel[0]);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    ASSERT_TRUE(got && child > 0) << end_with_parent;
    // Without end_with_parent, the test waits 100 ms first so that a wrongly ended child would
    // have time to disappear before the alive check.
    if (!end_with_parent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool gone = end_with_parent ? process_group_gone_soon(child) : !process_group_alive(child);
    EXPECT_EQ(gone, end_with_parent) << "only a child made to end with its parent is gone";
    // The pid is used as a group id here, so the helper group left running in the false case is
    // killed as a whole before the next round.
    if (!gone) ::kill(-child, SIGKILL);
    EXPECT_TRUE(process_group_gone_soon(child));
  }
}

TEST_F(ProcessTest, WaitingForTheEndWakesWhenTheChildEndsAndLastsTheLimitWhileItRuns) {
  using namespace std::chrono_literals;
  auto quick = spawn_process(spec_for("exit 5\n"));
  ASSERT_TRUE(quick) << quick.error();
  const auto started = std::chrono::steady_clock::now();
  // A result of true with an elapsed time under 10 s shows the child's exit wakes the wait early.
  ASSERT_TRUE(quick->wait_for_end(30s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the child's end must wake the wait";
  const auto ended = quick->try_wait();
  ASSERT_TRUE(ended && ended->has_value());
  EXPECT_EQ((*ended)->code, 5);

  auto slow = spawn_process(spec_for("sleep 30\n"));
  ASSERT_TRUE(slow) << slow.error();
  const auto waited_from = std::chrono::steady_clock::now();
  // The wait still returns true after running the full 150 ms with the child alive, and try_wait
  // then reports that it is running. The slow child is killed when it goes out of scope.
  ASSERT_TRUE(slow->wait_for_end(150ms));
  EXPECT_GE(std::chrono::steady_clock::now() - waited_from, 150ms);
  const auto running = slow->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
}

}  // namespace
}  // namespace velmora::platform
