/*
 * acquire_single_instance gives the first start an InstanceListener. A later start with the same
 * id gets HandedOver instead, and its arguments and working directory reach the first start's
 * callback as a SecondStart. Each id has a folder named "<id>-<uid>" under the runtime directory,
 * holding "instance.sock". The folder must end up at mode 0700, and a symlink in its place is
 * refused.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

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
  // This call finds no listener, so it becomes the first instance; its callback later receives the
  // second start.
  auto first = acquire_single_instance(dir.path, "com.velmora.test", {{}, "/"},
                                       [&](SecondStart s) { received.set_value(std::move(s)); });
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceListener>>(*first));

  auto second = acquire_single_instance(dir.path, "com.velmora.test",
                                        {{"velmora://import/abc", "--flag"}, "/home/user"}, nullptr);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  auto future = received.get_future();
  // The callback fires on another thread at an unknown moment, so the wait is bounded to five
  // seconds rather than blocking for ever.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto start = future.get();
  EXPECT_EQ(start.args, (std::vector<std::string>{"velmora://import/abc", "--flag"}));
  EXPECT_EQ(start.cwd, "/home/user");

  // The folder holding the socket is closed to other users.
  struct stat info {};
  // For uid 1000 the folder is "com.velmora.test-1000".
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
  // snprintf cuts the path to sun_path's size and always ends it with a zero byte.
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
  // Replacing the listener with HandedOver destroys it, freeing the socket before the next case.
  first->emplace<HandedOver>();  // stops listening

  // A link in place of the folder could point anywhere: refused.
  const auto other = dir.path / "elsewhere";
  std::filesystem::create_directory(other);
  const auto linked_folder = dir.path / ("com.velmora.linked-" + std::to_string(::getuid()));
  std::filesystem::create_directory_symlink(other, linked_folder);
  auto linked = acquire_single_instance(dir.path, "com.velmora.linked", {{}, "/"}, [](SecondStart) {});
  // The folder name resolves through a directory symlink, so no instance is acquired and an error
  // is returned.
  EXPECT_FALSE(linked.has_value());
}

}  // namespace
}  // namespace velmora::shell
