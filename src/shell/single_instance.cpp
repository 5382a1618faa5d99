/*
 * Makes the first start of a program, per user and identifier, the one that keeps running and
 * turns later starts into short-lived clients of it. acquire_single_instance prepares a private
 * folder, holds an exclusive file lock while it decides, tries to hand this start's arguments to a
 * listening socket, and otherwise binds that socket itself and gives back an InstanceListener. The
 * listener's thread accepts one connection at a time, reads a JSON object with "args" and "cwd"
 * from peers of the same user, answers "1" and then calls the callback. A client counts a handover
 * as done only once it reads that answer byte.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/eintr.h"
#include "platform/fd_io.h"
#include "platform/json_text.h"
#include "platform/unique_fd.h"

namespace velmora::shell {
namespace {

// Upper bound on one handover message; read_all refuses a longer one as a whole.
constexpr size_t max_message = 64 * 1024;

// Reads errno, so it must run before any other call that could change it.
std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder must be ours and closed to everyone else, or another user could plant a socket.
Status prepare_private_folder(const std::filesystem::path& folder) {
  // EEXIST is accepted because the folder may remain from an earlier run; the checks below decide
  // whether it can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error("cannot create " + folder.string()));
  struct stat info {};
  // lstat rather than stat, so a symlink standing in for the folder fails the S_ISDIR test instead
  // of being followed.
  if (::lstat(folder.c_str(), &info) != 0) return fail(os_error("cannot inspect " + folder.string()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return fail("instance folder is not a private folder: " + folder.string());
  // Only a wrong mode is tightened: a folder found at 0755 becomes 0700, while one already at 0700
  // is left as it is.
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return fail(os_error("cannot restrict " + folder.string()));
  return {};
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  // The zeroing supplies the terminating zero, since memcpy below copies only the characters.
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path plus its terminating zero must fit: with a 108-byte sun_path the longest accepted
  // path has 107 characters.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size());
  return true;
}

// Reads until end of stream; gives nothing on a read error, which includes the receive time-out
// set by serve, or once more than cap bytes have arrived.
std::optional<std::string> read_all(int fd, size_t cap) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = platform::retry_on_eintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
    // Checked after appending, so exactly 65536 bytes pass and 65537 are refused.
    if (bytes.size() > cap) return std::nullopt;
  }
}

// Gives back true when the running instance took the arguments.
bool hand_over(const std::filesystem::path& socket_path, const SecondStart& start) {
  // A failed connect, meaning no socket or nobody listening, counts as no handover.
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    nlohmann::json message = {{"args", start.args}, {"cwd", start.cwd}};
    // Shutting down the writing side gives the listener's read_all its end of stream; without it
    // both ends would wait for each other.
    ok = platform::write_all(fd, platform::json_text(message)) == 0 && ::shutdown(fd, SHUT_WR) == 0;
    char ack = 0;
    // The listener closes without writing when it refuses a message, so read gives 0 and the
    // handover counts as failed.
    ok = ok && ::read(fd, &ack, 1) == 1 && ack == '1';
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::filesystem::path default_runtime_dir() {
  // Only an absolute path is taken; an unset or relative value falls back to the temporary folder.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
  return std::filesystem::temp_directory_path();
}

InstanceListener::InstanceListener(int fd, std::filesystem::path socket_path,
                                   std::function<void(SecondStart)> on_second_start)
    : fd_(fd), socket_path_(std::move(socket_path)), on_second_start_(std::move(on_second_start)) {
  // Started in the body, after every member is set, because serve reads fd_ and on_second_start_
  // right away.
  thread_ = std::thread([this] { serve(); });
}

// Joining before close keeps the thread from ever using a closed or reused descriptor; unlinking
// afterwards leaves no socket for the next start to find.
InstanceListener::~InstanceListener() {
  stopping_ = true;
  ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
  thread_.join();
  ::close(fd_);
  ::unlink(socket_path_.c_str());
}

void InstanceListener::serve() {
  // Any accept failure other than EINTR or ECONNABORTED ends the thread, which is how the shutdown
  // in the destructor stops it.
  while (!stopping_) {
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the uid of the connecting process; other users' connections are neither
    // read nor acknowledged.
    const bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    // Connections are served one after another, so the time-out stops a client that never sends or
    // never shuts down its writing side from blocking later starts.
    timeval timeout{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::optional<SecondStart> start;
    if (same_user) {
      if (auto bytes = read_all(client, max_message)) {
        auto message = nlohmann::json::parse(*bytes, nullptr, false);
        // Arguments that are not strings are skipped; a missing cwd stays empty.
        if (message.is_object() && message.contains("args") && message["args"].is_array()) {
          SecondStart s;
          for (const auto& a : message["args"])
            if (a.is_string()) s.args.push_back(a.get<std::string>());
          if (message.contains("cwd") && message["cwd"].is_string()) s.cwd = message["cwd"].get<std::string>();
          start = std::move(s);
        }
      }
    }
    // The answer goes out before the callback runs, so the second start can end without waiting;
    // the next connection waits until the callback returns.
    if (start) platform::write_all(client, "1");
    ::close(client);
    if (start && on_second_start_) on_second_start_(std::move(*start));
  }
}

Result<InstanceOutcome> acquire_single_instance(const std::filesystem::path& runtime_dir, const std::string& identifier,
                                                const SecondStart& this_start,
                                                std::function<void(SecondStart)> on_second_start) {
  // The uid in the name keeps users apart under the shared temporary folder, e.g. identifier "app"
  // and uid 1000 give "app-1000".
  const auto folder = runtime_dir / (identifier + "-" + std::to_string(::getuid()));
  if (auto ready = prepare_private_folder(folder); !ready) return fail(ready.error());
  const auto socket_path = folder / "instance.sock";
  sockaddr_un address{};
  // Checked before locking, so an overlong path fails with its own text rather than as a failed
  // connect.
  if (!fill_address(socket_path, address)) return fail("instance socket path is too long: " + socket_path.string());

  // Two starts at the same moment take turns, so exactly one becomes the first instance.
  const auto lock_path = folder / "instance.lock";
  // O_NOFOLLOW refuses a symlink planted in place of the lock file.
  const platform::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return fail(os_error("cannot open " + lock_path.string()));
  // Waits until any other start holding the lock has finished deciding.
  if (platform::retry_on_eintr([&] { return ::flock(lock.get(), LOCK_EX); }) != 0)
    return fail(os_error("cannot lock " + lock_path.string()));

  // A second pass only follows EADDRINUSE and tries the handover again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (hand_over(socket_path, this_start)) return InstanceOutcome{HandedOver{}};
    // Nobody answered: a socket left by a crashed run is removed and we become the first.
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(os_error("cannot create the instance socket"));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
      ::chmod(socket_path.c_str(), 0600);
      // The listener takes over the descriptor and closes it when destroyed.
      return InstanceOutcome{std::make_unique<InstanceListener>(fd, socket_path, std::move(on_second_start))};
    }
    // Saved because close can change errno, and restored so os_error reports the bind or listen
    // cause.
    const int cause = errno;
    ::close(fd);
    if (cause != EADDRINUSE) {
      errno = cause;
      return fail(os_error("cannot listen on the instance socket"));
    }
    // Another start won the race; hand over to it instead.
  }
  // Reached only after both passes ended in EADDRINUSE.
  return fail("cannot reach the running instance");
}

}  // namespace velmora::shell
