#include "model_export/finish.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "export_tools/blender_imports.h"
#include "model_export/carried_texts.h"
#include "model_export/cinema_batch.h"
#include "model_export/export_files.h"
#include "model_export/gltf_output.h"
#include "model_export/names.h"
#include "model_export/tool_runner.h"
#include "platform/atomic_file.h"
#include "platform/unicode.h"
#include "records/ipc_requests.h"

namespace velmora::model_export {
namespace fs = std::filesystem;
namespace {

using records::ExportFormat;
using records::ExportTarget;

constexpr int max_result_names = 10'000;
// 255 bytes less the longest image name after the prefix ("08-", "001_", a 72-byte slot name, an
// extension) and the prefix's own "_".
constexpr std::size_t max_image_prefix_bytes = 160;

fs::path staged_part(const ExportSession& session, std::size_t i) {
  return session.work_dir / (std::to_string(i) + ".glb");
}

fs::path intermediate_gltf(const PlannedFile& file, std::size_t i) {
  return file.path.parent_path() / (".velmora-" + std::to_string(i) + ".gltf");
}

Result<std::string> path_text(const fs::path& path) {
  if (!platform::is_valid_utf8(path.native())) return fail(path_not_utf8_text);
  return path.native();
}

std::string profile_name(ExportTarget profile) {
  auto value = records::export_target_to_value(profile);
  return value.get<std::string>();
}

// The importer scripts and read-me that go beside DAE exports, as (carried name, written name). The
// Cinema 4D read-me points to the .c4d project only when one is made.
std::vector<std::pair<const char*, const char*>> dae_companions(ExportTarget profile, bool cinema_project) {
  switch (profile) {
    case ExportTarget::cinema4d_standard:
    case ExportTarget::cinema4d_octane:
    case ExportTarget::cinema4d_redshift:
      return {{"cinema4d/Velmora Import DAE.py", "Velmora Import DAE.py"},
              {"cinema4d/Velmora Materials.py", "Velmora Materials.py"},
              {cinema_project ? "cinema4d/Read me.txt" : "cinema4d/Read me without project.txt", "Read me.txt"}};
    case ExportTarget::max_vray:
    case ExportTarget::max_corona:
      return {{"3dsmax/Velmora Import DAE.py", "Velmora Import DAE.py"}, {"3dsmax/Read me.txt", "Read me.txt"}};
    case ExportTarget::blender:
    case ExportTarget::unreal_engine_5:
      return {};
  }
  return {};
}

Status write_carried(const fs::path& path, const char* carried, bool for_tool) {
  const auto text = carried_text(carried);
  if (!text) return fail(carried_text_missing);
  return for_tool ? write_tool_file(path, *text) : write_export_file(path, *text);
}

Status run_blender(const ExportSession& session, const nlohmann::json& models, const ProgressSender& progress) {
  const std::uint64_t total = session.files.size() * blender_steps_per_model;
  const fs::path script = session.work_dir / "convert.py";
  const fs::path instructions = session.work_dir / "models.json";
  if (auto written = write_carried(script, "convert.py", true); !written) return written;
  if (auto written = write_tool_file(instructions, models.dump()); !written) return written;
  // The probe's imports come first, so that the conversion fails as the probe would have.
  const ToolCommand command{
      *session.blender_exe,
      {"--background", "--factory-startup", "--disable-autoexec", "--python-exit-code", "1", "--python-expr",
       export_tools::blender_imports, "--python", script.native(), "--", instructions.native()}};
  progress("blender", 0, total);
  const ToolProgress counts{session.work_dir / "blender_progress.txt",
                            [&](std::uint64_t n) { progress("blender", n, total); }};
  auto outcome = run_export_tool(session, command, "Blender", blender_time_limit_seconds, counts);
  if (!outcome) return fail(std::move(outcome.error()));
  if (!outcome->success) {
    const std::string line = last_diagnostics_line(outcome->diagnostics);
    std::string text = std::string(blender_failed_text) + (line.empty() ? no_diagnostics_text : line);
    // Blender ends a failed script with a line of its own that hides the cause.
    if (const std::string error = last_python_error_line(outcome->diagnostics); !error.empty() && error != line)
      text += " " + error;
    return fail(std::move(text));
  }
  for (std::size_t i = 0; i < session.files.size(); ++i) {
    const auto& file = session.files[i];
    std::error_code ec;
    const auto size = fs::file_size(file.path, ec);
    if (ec || size == 0) return fail(blender_missing_model_text);
    const fs::path gltf = intermediate_gltf(file, i);
    // A part whose buffer held only images has no binary file.
    const fs::path binary = fs::path(gltf).replace_extension("bin");
    if (::unlink(binary.c_str()) != 0 && errno != ENOENT) return fail(platform::system_message(errno));
    if (::unlink(gltf.c_str()) != 0) return fail(platform::system_message(errno));
  }
  progress("blender", total, total);
  return {};
}

// The tools and the file steps reach the work folder by its path: that path must still lead to the
// folder made at the begin, or they would work in whatever a link put in the destination's place.
bool work_dir_in_place(const ExportSession& session) {
  struct stat held {
  }, found{};
  return ::fstat(session.workspace->work.get(), &held) == 0 && ::stat(session.work_dir.c_str(), &found) == 0 &&
         held.st_dev == found.st_dev && held.st_ino == found.st_ino;
}

std::string destination_replaced_text(bool english) {
  return english ? "The destination folder was moved or replaced during the export. Export again."
                 : "Папку назначения переместили или заменили во время экспорта. Повторите экспорт.";
}

// Moves "output" into the destination under the name, or the first free "name (n)", through the
// folders held open since the begin: a destination swapped for a link meanwhile is not followed.
Result<fs::path> move_result(const ExportSession& session) {
  const int destination = session.workspace->destination.get();
  const auto taken = [destination](const std::string& name) {
    struct stat info {};
    return ::fstatat(destination, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  };
  for (int n = 1; n <= max_result_names; ++n) {
    const std::string candidate = n == 1 ? session.name : session.name + " (" + std::to_string(n) + ")";
    if (taken(candidate)) continue;
    // Never onto an entry that appeared since the check, not even an empty folder.
    auto moved = platform::publish_dir_no_replace_at(session.workspace->work.get(), "output", destination, candidate);
    if (moved) return session.destination / candidate;
    if (!taken(candidate)) return fail(std::move(moved.error()));
  }
  return fail(no_unique_folder_text);
}

}  // namespace

std::string dae_image_prefix(const ExportSession& session) {
  if (session.format != ExportFormat::dae || session.profile != ExportTarget::cinema4d_octane) return "";
  std::u32string joined;
  std::u32string token;
  bool token_has_alnum = false;
  auto end_token = [&] {
    if (token_has_alnum) joined += (joined.empty() ? U"" : U"-") + token;
    token.clear();
    token_has_alnum = false;
  };
  for (char32_t c : platform::utf8_code_points(session.name)) {
    const bool alnum = platform::is_unicode_alphanumeric(c);
    if (alnum || c == U'_' || c == U'-') {
      token.push_back(c);
      token_has_alnum = token_has_alnum || alnum;
    } else {
      end_token();
    }
  }
  end_token();
  if (joined.size() > 48) joined.resize(48);
  // Image names add at most 84 bytes to the prefix; wide letters must still leave them room.
  for (std::size_t bytes = 0, i = 0; i < joined.size(); ++i) {
    std::string point;
    platform::append_utf8(point, joined[i]);
    if ((bytes += point.size()) > max_image_prefix_bytes) {
      joined.resize(i);
      break;
    }
  }
  const auto edge = [](char32_t c) { return c == U'-' || c == U'_'; };
  std::size_t begin = 0, end = joined.size();
  while (begin < end && edge(joined[begin])) ++begin;
  while (end > begin && edge(joined[end - 1])) --end;
  std::string prefix;
  for (std::size_t i = begin; i < end; ++i) platform::append_utf8(prefix, joined[i]);
  return (prefix.empty() ? "Velmora" : prefix) + "_";
}

std::string last_diagnostics_line(std::string_view diagnostics) {
  while (!diagnostics.empty()) {
    const auto cut = diagnostics.find_last_of('\n', diagnostics.size() - 1);
    std::string_view line = cut == std::string_view::npos ? diagnostics : diagnostics.substr(cut + 1);
    diagnostics = cut == std::string_view::npos ? std::string_view() : diagnostics.substr(0, cut);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!platform::trim_unicode_whitespace(line).empty()) return std::string(line);
  }
  return "";
}

std::string last_python_error_line(std::string_view diagnostics) {
  // Blender may put its own words before the header ("Error: Python: Traceback …"), and a failed
  // operator's message carries the traceback of the importer inside it. Blender's own copy of that
  // message is cut short, so the last traceback of the log may have no exception line at all.
  constexpr std::string_view header = "Traceback (most recent call last):";
  std::string last;
  bool in_traceback = false;
  while (!diagnostics.empty()) {
    const std::size_t end = diagnostics.find('\n');
    std::string_view line = diagnostics.substr(0, end);
    diagnostics = end == std::string_view::npos ? std::string_view() : diagnostics.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find(header) != std::string_view::npos) {
      in_traceback = true;
    } else if (in_traceback && !line.empty() && line.front() != ' ' && line.front() != '\t') {
      // The frames below the header are indented; the exception's own line is not.
      last = line;
      in_traceback = false;
    }
  }
  return last;
}

static Result<fs::path> finish_steps(const ExportSession& session, const ProgressSender& progress) {
  if (auto not_cancelled = check_not_cancelled(session); !not_cancelled) return fail(std::move(not_cancelled.error()));
  if (!work_dir_in_place(session)) return fail(destination_replaced_text(session.english));
  for (const auto& file : session.files)
    if (!file.staged) return fail(incomplete_export_text);
  const std::string prefix = dae_image_prefix(session);
  const std::uint64_t total = session.files.size();
  progress("write", 0, total);
  nlohmann::json models = nlohmann::json::array();
  for (std::size_t i = 0; i < session.files.size(); ++i) {
    if (auto not_cancelled = check_not_cancelled(session); !not_cancelled)
      return fail(std::move(not_cancelled.error()));
    const auto& file = session.files[i];
    const fs::path part = staged_part(session, i);
    switch (session.format) {
      case ExportFormat::glb:
        if (::rename(part.c_str(), file.path.c_str()) != 0) return fail(platform::system_message(errno));
        break;
      case ExportFormat::gltf:
        if (auto written = rewrite_export_gltf(part, {file.path, file.path, false, i, ""}); !written)
          return fail(std::move(written.error()));
        break;
      case ExportFormat::fbx:
      case ExportFormat::dae: {
        const fs::path gltf = intermediate_gltf(file, i);
        if (auto written = rewrite_export_gltf(part, {gltf, file.path, true, i, prefix}); !written)
          return fail(std::move(written.error()));
        auto output = path_text(file.path);
        auto source = path_text(gltf);
        if (!output || !source) return fail(path_not_utf8_text);
        models.push_back({{"animated", file.animated},
                          {"output", *output},
                          {"profile", profile_name(session.profile)},
                          {"source", *source}});
        break;
      }
    }
    progress("write", i + 1, total);
  }
  if (session.blender_exe) {
    if (auto converted = run_blender(session, models, progress); !converted) return fail(std::move(converted.error()));
  }
  if (session.format == ExportFormat::dae)
    for (const auto& [carried, written] : dae_companions(session.profile, session.cinema_install.has_value()))
      if (auto companion = write_carried(session.work_dir / "output" / written, carried, false); !companion)
        return fail(std::move(companion.error()));
  if (session.cinema_install) {
    if (auto built = run_cinema_batch(session, *session.cinema_install, progress, total); !built)
      return fail(std::move(built.error()));
    progress("cinema", total, total);
  }
  progress("final", 0, 1);
  auto expected = CancelState::running;
  if (!session.cancel->compare_exchange_strong(expected, CancelState::finishing)) return fail(export_cancelled_text);
  if (!work_dir_in_place(session)) return fail(destination_replaced_text(session.english));
  return move_result(session);
}

Result<fs::path> finish_export_operation(const ExportSession& session, const ProgressSender& progress) {
  auto result = finish_steps(session, progress);
  // The file system's bare "File name too long" would not tell the user what to change.
  if (!result && result.error() == platform::system_message(ENAMETOOLONG))
    return fail(name_too_long_text(session.english));
  return result;
}

}  // namespace velmora::model_export
