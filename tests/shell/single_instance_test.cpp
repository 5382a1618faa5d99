#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "platform/unique_fd.h"
#include "shell/single_instance.h"

namespace velmora::shell {
namespace {

struct RuntimeDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("velmora-instance-test-" + std::to_string(::getpid()));
  RuntimeDir() { std::filesystem::create_directories(path); }
  ~RuntimeDir() { std::filesystem::remove_all(path); }
};

TEST(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirst) {
  RuntimeDir dir;
  std::promise<SecondStart> received;
  auto first = acquire_single_instance(dir.path, "com.velmora.test", {{}, "/"},
                                       [&](SecondStart s) { received.set_value(std::move(s)); });
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceListener>>(*first));

  auto second = acquire_single_instance(dir.path, "com.velmora.test",
                                        {{"velmora://import/abc", "--flag"}, "/home/user"}, nullptr);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto start = future.get();
  EXPECT_EQ(start.args, (std::vector<std::string>{"velmora://import/abc", "--flag"}));
  EXPECT_EQ(start.cwd, "/home/user");

  // The folder holding the socket is closed to other users.
  struct stat info {};
  ASSERT_EQ(::stat((dir.path / ("com.velmora.test-" + std::to_string(::getuid()))).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstanceTest, SocketLeftByACrashedRunIsTakenOver) {
  RuntimeDir dir;
  const auto folder = dir.path / ("com.velmora.test-" + std::to_string(::getuid()));
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // A bound socket nobody listens on any more.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = (folder / "instance.sock").string();
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);

  auto first = acquire_single_instance(dir.path, "com.velmora.test", {{}, "/"}, [](SecondStart) {});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceListener>>(*first));
}

TEST(SingleInstanceTest, FolderOpenToOthersIsClosedAndAForeignFolderRefused) {
  RuntimeDir dir;
  const auto folder = dir.path / ("com.velmora.test-" + std::to_string(::getuid()));
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0777);
  auto first = acquire_single_instance(dir.path, "com.velmora.test", {{}, "/"}, [](SecondStart) {});
  ASSERT_TRUE(first.has_value()) << first.error();
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  first->emplace<HandedOver>();  // stops listening

  // A link in place of the folder could point anywhere: refused.
  const auto other = dir.path / "elsewhere";
  std::filesystem::create_directory(other);
  const auto linked_folder = dir.path / ("com.velmora.linked-" + std::to_string(::getuid()));
  std::filesystem::create_directory_symlink(other, linked_folder);
  auto linked = acquire_single_instance(dir.path, "com.velmora.linked", {{}, "/"}, [](SecondStart) {});
  EXPECT_FALSE(linked.has_value());
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// The socket of a first copy that is stopped or hung: it listens, but nothing accepts.
platform::UniqueFd listen_without_accepting(const std::filesystem::path& path, int backlog) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = socket_address(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  return fd;
}

platform::UniqueFd connect_to(const std::filesystem::path& path) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const sockaddr_un address = socket_address(path);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SingleInstanceTest, ACopyThatDoesNotAnswerIsReportedInTimeAndKeepsItsSocket) {
  struct Case {
    const char* name;
    int backlog;      // of the socket that never accepts
    int queued;       // connections already waiting on it
    bool turn_taken;  // another start holds the instance lock and does not let go
  };
  const Case cases[] = {
      {"accepts nothing", 8, 0, false},
      {"queue full", 0, 1, false},
      {"another start holds the turn", 8, 0, true},
  };
  for (const auto& c : cases) {
    RuntimeDir dir;
    const auto folder = dir.path / ("com.velmora.test-" + std::to_string(::getuid()));
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const auto socket_path = folder / "instance.sock";
    platform::UniqueFd listener = listen_without_accepting(socket_path, c.backlog);
    std::vector<platform::UniqueFd> waiting;
    for (int i = 0; i < c.queued; ++i) waiting.push_back(connect_to(socket_path));
    platform::UniqueFd lock;
    if (c.turn_taken) {
      lock.reset(::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(socket_path.c_str(), &before), 0);

    auto pending = std::async(std::launch::async, [&] {
      return acquire_single_instance(dir.path, "com.velmora.test", {{"velmora://import/x"}, "/"}, nullptr,
                                     std::chrono::milliseconds(300));
    });
    const bool ended = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    struct stat after {};
    const bool socket_kept = ::stat(socket_path.c_str(), &after) == 0 && after.st_ino == before.st_ino;
    // Lets a start that still waits go on, so that a failure cannot hang the test.
    listener.reset();
    waiting.clear();
    lock.reset();
    auto outcome = pending.get();

    EXPECT_TRUE(ended) << c.name;
    ASSERT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error();
    EXPECT_TRUE(std::holds_alternative<NoAnswer>(*outcome)) << c.name;
    EXPECT_TRUE(socket_kept) << c.name;
  }
}

TEST(SingleInstanceTest, AStartThatStoppedWaitingIsNotActedOnLater) {
  RuntimeDir dir;
  std::promise<std::vector<std::string>> received;
  std::atomic<bool> delivered{false};
  auto first = acquire_single_instance(dir.path, "com.velmora.test", {{}, "/"}, [&](SecondStart s) {
    if (!delivered.exchange(true)) received.set_value(std::move(s.args));
  });
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto socket_path = dir.path / ("com.velmora.test-" + std::to_string(::getuid())) / "instance.sock";

  // Sends its arguments and leaves before any answer, as a start that ran out of time does.
  {
    platform::UniqueFd gone = connect_to(socket_path);
    const std::string message = R"({"args":["velmora://import/gone"],"cwd":"/"})";
    ASSERT_EQ(::send(gone.get(), message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  }
  auto second = acquire_single_instance(dir.path, "com.velmora.test", {{"velmora://import/here"}, "/"}, nullptr);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::vector<std::string>{"velmora://import/here"});
}

}  // namespace
}  // namespace velmora::shell
