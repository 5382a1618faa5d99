#pragma once
// The decompiler: writing the carried one's folder into the local model cache and running a
// decompiler once per game resource as a child process with a log.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace velmora::local_models {

// Set by another thread to stop a run; read, never written, by the run.
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

// The bytes left for us on the disk that holds folder; none when that cannot be told.
std::optional<std::uint64_t> disk_space_left(const std::filesystem::path& folder);

struct ExportRunLimits {
  std::chrono::milliseconds time_limit{std::chrono::seconds(120)};
  // How often a cancel flag is looked at while the run lasts; the run's end and its output are
  // noticed at once.
  std::chrono::milliseconds poll_interval{80};
  // A log past this size keeps only its last quarter, so a chatty decompiler cannot fill the disk;
  // the log never holds more than twice this.
  std::uint64_t log_limit = 8u << 20;
  // Asked about the output's folder after a failed run, whose text then says when the disk is full.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> space_left = disk_space_left;
};

// The program a run starts. The carried decompiler, written out by prepare_exporter_dir, runs in
// the output's folder; a program the user chose runs in place, in its own folder beside its
// libraries, and its failures name its path.
struct Decompiler {
  std::filesystem::path program;
  bool chosen = false;

  Decompiler() = default;
  // The carried one: every build passes prepare_exporter_dir's path on as it is.
  Decompiler(std::filesystem::path carried) : program(std::move(carried)) {}  // NOLINT(google-explicit-constructor)
  static Decompiler chosen_program(std::filesystem::path path) {
    Decompiler decompiler(std::move(path));
    decompiler.chosen = true;
    return decompiler;
  }
};

inline constexpr const char* exporter_dir_name = "source2viewer-20.1";
inline constexpr const char* export_log_name = "export.log";

// Makes sure "source2viewer-20.1" inside root holds the carried files; gives the decompiler's path.
Result<std::filesystem::path> prepare_exporter_dir(const std::filesystem::path& root);

// True when a regular file at path holds exactly these bytes; a link at path, a pipe or any
// failure to read counts as false, and a pipe is never waited on.
bool file_has_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// How failure texts name the decompiler: a chosen program by its path, the carried one in words.
std::string decompiler_name(const Decompiler& cli);

// The failure of anything read from a run's output: "Не удалось извлечь <resource>: <decompiler>
// не создал корректную модель: <detail>".
std::string invalid_output_text(const Decompiler& cli, std::string_view resource, std::string_view detail);

// One decompiler run for one resource; the output's parent folder must exist.
Status run_cli_export(const Decompiler& cli, const std::filesystem::path& archive, std::string_view resource,
                      const std::filesystem::path& output, const std::vector<std::string>& extra_arguments,
                      const CancelFlag& cancel = nullptr, const ExportRunLimits& limits = {});

// Cuts the log open at fd to about its last quarter once it passes limit bytes; the kept part may
// begin inside a line.
void cap_export_log(int fd, std::uint64_t limit);

// The last non-blank line within the last 2,048 bytes of a run log.
std::optional<std::string> read_export_log_tail(const std::filesystem::path& log);

// "exit code: " and the code, in hexadecimal when its highest bit is set.
std::string exit_status_text(std::uint32_t code);

}  // namespace velmora::local_models
