#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include "platform/eintr.h"
#include "platform/fd_io.h"

extern char** environ;

namespace velmora::platform {
namespace {

// Without a pidfd the wait for the child's end falls back to looking this often.
constexpr std::chrono::milliseconds exit_check_interval{10};

// Everything the child needs, made before it starts: until exec it runs on our memory (vfork), so
// it may only make system calls.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_dir = nullptr;  // none: the child stays in our folder
  int output_fd = -1;
  int stderr_fd = -1;  // none: standard error goes with standard output
  bool end_with_parent = false;
  int parent_death_signal = SIGKILL;
  pid_t parent = -1;
  sigset_t no_signals{};
  int error_fd = -1;  // close-on-exec: gets the errno of the step that failed, or closes at exec
};

// fd as target, left open across exec (dup2 onto itself would keep close-on-exec).
int place_fd(int fd, int target) { return fd == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(fd, target); }

// Hands the failed step's errno to the parent. A pipe rather than our shared memory, because a
// sanitizer may turn vfork into fork.
[[noreturn]] void child_failed(const ChildPlan& plan) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(plan.error_fd, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] __attribute__((noinline)) void run_child(const ChildPlan& plan) {
  // Our handlers must not run in the child while it shares our memory (exec would drop them anyway);
  // an ignored SIGPIPE, SIGINT or SIGTERM goes back to its default, which the program expects.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (::sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_DFL) continue;
    if (action.sa_handler == SIG_IGN && number != SIGPIPE && number != SIGINT && number != SIGTERM) continue;
    const struct sigaction default_action {};
    ::sigaction(number, &default_action, nullptr);
  }
  if (::setpgid(0, 0) != 0) child_failed(plan);
  if (plan.end_with_parent) {
    if (::prctl(PR_SET_PDEATHSIG, plan.parent_death_signal) != 0) child_failed(plan);
    // A parent killed before the request took hold sends nothing: we were already handed on.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || place_fd(null_fd, STDIN_FILENO) < 0) child_failed(plan);
  if (null_fd != STDIN_FILENO) ::close(null_fd);
  if (plan.output_fd >= 0 && (place_fd(plan.output_fd, STDOUT_FILENO) < 0 ||
                              (plan.stderr_fd < 0 && place_fd(plan.output_fd, STDERR_FILENO) < 0)))
    child_failed(plan);
  if (plan.stderr_fd >= 0 && place_fd(plan.stderr_fd, STDERR_FILENO) < 0) child_failed(plan);
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) child_failed(plan);
  // Descriptors another thread opened without close-on-exec must not leak into the child; the
  // error pipe stays open until exec closes it.
  for (int fd = STDERR_FILENO + 1; fd < plan.error_fd; ++fd) ::close(fd);
  ::closefrom(plan.error_fd + 1);
  ::sigprocmask(SIG_SETMASK, &plan.no_signals, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  child_failed(plan);
}

// Not posix_spawn, which cannot ask for the parent-death signal; vfork rather than fork, so nothing
// of our memory is copied. Kept apart so that no other local lives across the two returns of vfork.
__attribute__((noinline)) pid_t start_child(const ChildPlan& plan) {
  const pid_t pid = ::vfork();
  if (pid == 0) run_child(plan);
  return pid;
}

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

  std::vector<std::string> owned;
  owned.reserve(spec.arguments.size() + 1);
  owned.push_back(program.string());
  owned.insert(owned.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_entries;
  std::vector<char*> envp;
  if (spec.environment) {
    environment_entries = *spec.environment;
    for (std::string& entry : environment_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  UniqueFd error_in(error_pipe[0]);
  UniqueFd error_out(error_pipe[1]);
  ChildPlan plan;
  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = spec.environment ? envp.data() : environ;
  if (!spec.working_dir.empty()) plan.working_dir = spec.working_dir.c_str();
  plan.output_fd = spec.output_fd;
  plan.stderr_fd = spec.error_fd;
  plan.end_with_parent = spec.end_with_parent;
  plan.parent_death_signal = spec.parent_death_signal;
  plan.parent = ::getpid();
  sigemptyset(&plan.no_signals);
  plan.error_fd = error_out.get();

  // No handler of ours may run in the child before it has put them aside.
  sigset_t all_signals, saved_signals;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &saved_signals);
  const pid_t pid = start_child(plan);
  const int start_error = pid < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &saved_signals, nullptr);
  if (pid < 0) return fail(system_error_text(start_error));
  error_out.reset();
  int child_error = 0;
  if (read_full(error_in.get(), &child_error, sizeof child_error) == sizeof child_error) {
    int status = 0;
    retry_on_eintr([&] { return ::waitpid(pid, &status, 0); });
    return fail(system_error_text(child_error));
  }
  // Readable once the child has ended, so a wait can sleep until then; the unreaped child's pid
  // cannot name another process meanwhile.
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return ChildProcess(pid, std::move(exit_fd));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_fd_(std::move(other.exit_fd_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
    exit_fd_ = std::move(other.exit_fd_);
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
  exit_fd_.reset();
  return std::optional<ExitStatus>(exit_status_of(status));
}

Status ChildProcess::wait_for_end(std::chrono::milliseconds limit) { return wait_for_end_or_input(-1, limit); }

Status ChildProcess::wait_for_end_or_input(int input, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return fail(system_error_text(ECHILD));
  if (limit <= std::chrono::milliseconds::zero()) return {};
  // Without a pidfd the child's end is looked for again after a short sleep on the input alone.
  if (!exit_fd_.valid()) limit = std::min(limit, exit_check_interval);
  pollfd watched[2] = {{input, POLLIN, 0}, {exit_fd_.get(), POLLIN, 0}};
  const nfds_t count = exit_fd_.valid() ? 2 : 1;
  const auto timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(limit.count(), INT_MAX));
  // poll skips a negative descriptor, so with neither it is a plain sleep.
  if (::poll(watched, count, timeout) < 0 && errno != EINTR) return fail(system_error_text(errno));
  return {};
}

Result<OutputPipe> make_output_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  OutputPipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
  // Only our end: the child's writes must wait for room, not fail.
  const int flags = ::fcntl(pipe.read.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.read.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(system_error_text(errno));
  return pipe;
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  retry_on_eintr([&] { return ::waitpid(pid_, &status, 0); });
  pid_ = -1;
  exit_fd_.reset();
}

}  // namespace velmora::platform
