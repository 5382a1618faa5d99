#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/eintr.h"

extern char** environ;

namespace velmora::platform {
namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

ExitStatus exit_status_of(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), true};
  return ExitStatus{WEXITSTATUS(status), false};
}

}  // namespace

std::string system_error_text(int error) { return std::system_category().message(error); }

Result<ChildProcess> spawn_process(const ProcessSpec& spec) {
  std::error_code ec;
  // The child changes folder before exec, so a relative program name would be resolved there.
  const std::filesystem::path program = std::filesystem::absolute(spec.program, ec);
  if (ec) return fail(system_error_text(ec.value()));

  SpawnSetup setup;
  int error = ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0 && spec.output_fd >= 0) {
    error = ::posix_spawn_file_actions_adddup2(&setup.actions, spec.output_fd, STDOUT_FILENO);
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&setup.actions, spec.output_fd, STDERR_FILENO);
  }
  if (error == 0 && !spec.working_dir.empty())
    error = ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir.c_str());
  // Descriptors another thread opened without close-on-exec must not leak into the child.
  if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGINT);
  sigaddset(&default_signals, SIGTERM);
  if (error == 0) error = ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  if (error == 0) error = ::posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(&setup.attributes, &default_signals);
  if (error == 0)
    error = ::posix_spawnattr_setflags(&setup.attributes,
                                       POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error != 0) return fail(system_error_text(error));

  std::vector<std::string> owned;
  owned.reserve(spec.arguments.size() + 1);
  owned.push_back(program.string());
  owned.insert(owned.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) return fail(system_error_text(error));
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill_and_wait();
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (pid_ <= 0) return fail(system_error_text(ECHILD));
  siginfo_t info{};
  // Look without reaping first: while the ended child is unreaped its group id cannot be reused,
  // so killing the group cannot hit an unrelated process.
  if (retry_on_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT); }) != 0)
    return fail(system_error_text(errno));
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  ::kill(-pid_, SIGKILL);
  int status = 0;
  if (retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); }) < 0) return fail(system_error_text(errno));
  pid_ = -1;
  return std::optional<ExitStatus>(exit_status_of(status));
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
  pid_ = -1;
}

}  // namespace velmora::platform
