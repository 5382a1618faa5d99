#include "local_models/decompiler_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "local_models/exporter_files.h"
#include "local_models/weapon_build.h"
#include "platform/eintr.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unicode.h"
#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::local_models::DecompilerStatus);

namespace velmora::local_models {
namespace {

namespace fs = std::filesystem;
namespace reg = platform;
using namespace std::chrono_literals;

constexpr const char* settings_key = "Software\\Velmora";
constexpr const char* decompiler_value = "DecompilerPath";
constexpr auto version_limit = 10s;
constexpr std::size_t version_output_limit = 4096;
constexpr std::size_t version_line_limit = 200;

constexpr const char* control_character_text = "Путь к декомпилятору содержит управляющий символ";
constexpr const char* too_long_text = "Путь к декомпилятору слишком длинный";
constexpr const char* folder_text = "Выберите файл программы, а не папку";
constexpr const char* not_program_text = "Выбранный файл не является исполняемой программой";
constexpr const char* inside_cache_text = "Декомпилятор не может лежать в папке кэша Velmora";

// A line break (the variable, a multi-string setting) or any other control character would run a
// program other than the one the user sees named.
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F, the second set, in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// The variable and a hand-edited setting pass the checks of "Choose…": a value they refuse is
// reported, not skipped, since running another decompiler than the one named would hide the mistake.
DecompilerInUse named_decompiler(DecompilerSource source, const std::string& value) {
  auto root = local_models_dir();
  DecompilerInUse in_use{source, fs::path(value), std::nullopt};
  if (auto checked = check_decompiler_choice(value, root ? *root : fs::path()); !checked)
    in_use.refusal = std::move(checked.error());
  return in_use;
}

bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path real = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path real_folder = fs::weakly_canonical(folder, error);
  if (error) return false;
  auto at = real.begin();
  for (auto part = real_folder.begin(); part != real_folder.end(); ++part, ++at) {
    if (part->empty()) continue;  // the trailing "" of a folder written with a final "/"
    if (at == real.end() || *at != *part) return false;
  }
  return true;
}

const char* source_name(DecompilerSource source) {
  switch (source) {
    case DecompilerSource::environment:
      return "environment";
    case DecompilerSource::settings:
      return "settings";
    case DecompilerSource::carried:
      return "carried";
  }
  return "carried";
}

}  // namespace

std::optional<std::string> saved_decompiler_path() {
  const auto key =
      reg::open_registry_key(reg::RegistryRoot::current_user, settings_key, 0, reg::registry_access::key_read);
  if (!key) return std::nullopt;
  auto value = reg::read_registry_value(*key, decompiler_value);
  if (!value || value->empty()) return std::nullopt;
  return std::move(*value);
}

Status save_decompiler_path(const std::optional<std::string>& path) {
  return reg::save_registry_choice(settings_key, decompiler_value, path);
}

DecompilerInUse decompiler_in_use() {
  if (const char* named = std::getenv(decompiler_environment_variable); named != nullptr && *named != '\0')
    return named_decompiler(DecompilerSource::environment, named);
  if (auto saved = saved_decompiler_path()) return named_decompiler(DecompilerSource::settings, *saved);
  return {};
}

std::optional<std::string> decompiler_refusal_text(const DecompilerInUse& in_use) {
  if (!in_use.refusal) return std::nullopt;
  const std::string value = platform::utf8_lossy(in_use.program ? in_use.program->string() : std::string());
  if (in_use.source == DecompilerSource::environment)
    return fmt::format("Декомпилятор из переменной {} ({}): {}", decompiler_environment_variable, value,
                       *in_use.refusal);
  return fmt::format("Декомпилятор из настроек ({}): {}", value, *in_use.refusal);
}

Result<Decompiler> prepare_decompiler(const fs::path& root, const DecompilerInUse& in_use) {
  if (auto refused = decompiler_refusal_text(in_use)) return fail(std::move(*refused));
  if (in_use.program) return Decompiler::chosen_program(*in_use.program);
  auto carried = prepare_exporter_dir(root);
  if (!carried) return fail(std::move(carried.error()));
  return Decompiler(std::move(*carried));
}

Result<Decompiler> prepare_decompiler(const fs::path& root) { return prepare_decompiler(root, decompiler_in_use()); }

Status check_decompiler_choice(std::string_view text, const fs::path& cache_root) {
  if (holds_control_character(text)) return fail(control_character_text);
  const fs::path path(text);
  if (!path.is_absolute()) return fail(not_program_text);
  // stat follows links, so a link to a folder is a folder here.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(errno == ENAMETOOLONG ? too_long_text : not_program_text);
  if (S_ISDIR(info.st_mode)) return fail(folder_text);
  if (!cache_root.empty() && inside(path, cache_root)) return fail(inside_cache_text);
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) return fail(not_program_text);
  return {};
}

std::optional<std::string> decompiler_version(const fs::path& program) {
  // Read through a pipe while it runs: a program that prints for ever is stopped after the first
  // 4 KiB instead of filling a file until its time is up.
  auto pipe = platform::make_output_pipe();
  if (!pipe) return std::nullopt;
  platform::ProcessSpec spec;
  spec.program = program;
  spec.arguments = {"--version"};
  spec.working_dir = program.parent_path();
  spec.output_fd = pipe->write.get();
  spec.end_with_parent = true;
  auto child = platform::spawn_process(spec);
  pipe->write.reset();
  if (!child) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + version_limit;
  std::string bytes;
  int input = pipe->read.get();
  std::optional<platform::ExitStatus> status;
  while (bytes.size() < version_output_limit) {
    char buffer[version_output_limit];
    const ssize_t got =
        input < 0 ? 0 : platform::retry_on_eintr([&] { return ::read(input, buffer, sizeof buffer - bytes.size()); });
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0 || errno != EAGAIN) input = -1;
    // Once the program has ended, what it wrote is in the pipe; nothing that outlived it is awaited.
    if (status) break;
    auto ended = child->try_wait();
    if (!ended) return std::nullopt;
    if (*ended) {
      status = **ended;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;  // the child's owner kills it with its group
    if (!child->wait_for_end_or_input(input, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)))
      return std::nullopt;
  }
  // A program cut short after 4 KiB is judged by those; one that ended by itself by its exit code.
  if (bytes.size() >= version_output_limit)
    child->kill_and_wait();
  else if (!status || status->code != 0 || status->signaled)
    return std::nullopt;
  if (bytes.empty()) return std::nullopt;
  const std::string text = platform::utf8_lossy(bytes);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = platform::trim_unicode_whitespace(std::string_view(text).substr(start, end - start));
    if (!line.empty()) {
      std::string kept(line.substr(0, version_line_limit));
      return platform::utf8_lossy(kept);  // a cut inside a character becomes one replacement
    }
    start = end + 1;
  }
  return std::nullopt;
}

DecompilerStatus decompiler_status() {
  const DecompilerInUse in_use = decompiler_in_use();
  DecompilerStatus status;
  status.source = source_name(in_use.source);
  if (in_use.program) status.path = platform::utf8_lossy(in_use.program->string());
  if (in_use.refusal) {
    status.refusal = in_use.refusal;
  } else if (in_use.program) {
    status.version = decompiler_version(*in_use.program);
  }
  if (const auto saved = saved_decompiler_path()) status.saved = platform::utf8_lossy(*saved);
  status.test_only = carried_decompiler_is_standin();
  return status;
}

Result<std::optional<DecompilerStatus>> choose_decompiler_status(const DecompilerPicker& pick,
                                                                 const fs::path& cache_root) {
  auto chosen = pick();
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return std::optional<DecompilerStatus>();
  if (auto checked = check_decompiler_choice(**chosen, cache_root); !checked) return fail(std::move(checked.error()));
  if (auto saved = save_decompiler_path(**chosen); !saved) return fail(std::move(saved.error()));
  return std::optional<DecompilerStatus>(decompiler_status());
}

Result<std::optional<std::string>> choose_decompiler(const DecompilerPicker& pick, const fs::path& cache_root) {
  auto status = choose_decompiler_status(pick, cache_root);
  if (!status) return fail(std::move(status.error()));
  if (!*status) return std::optional<std::string>();
  // Every text is UTF-8 by now (the version line is read lossily too), so the writer never refuses.
  return std::optional<std::string>(records::write_text(**status).value());
}

}  // namespace velmora::local_models
