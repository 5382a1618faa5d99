/*
 * Runs one c4dpy batch that turns each planned DAE into a .c4d project beside it. run_cinema_batch
 * writes the carried cinema_batch.py and a JSON list of dae/project pairs into the work folder,
 * starts c4dpy with a bootstrap that changes there and runs the script, and relays the script's
 * progress file. Success needs the result file to read "complete" and every project to exist with
 * bytes; otherwise cinema_failure_detail picks the reason.
 */
#include "model_export/cinema_batch.h"

#include <system_error>
#include <utility>

#include "model_export/carried_texts.h"
#include "model_export/export_files.h"
#include "model_export/names.h"
#include "model_export/tool_runner.h"

namespace velmora::model_export {
namespace fs = std::filesystem;
namespace {

// Marker the script prints before an error line in its output; only lines that begin with it
// count.
constexpr std::string_view error_tag = "VELMORA_CINEMA_ERROR ";
constexpr std::string_view result_error = "error: ";

// The project takes the DAE's path with the extension swapped, e.g. "out/Hero.dae" becomes
// "out/Hero.c4d".
fs::path project_path(const fs::path& dae) {
  fs::path project = dae;
  return project.replace_extension("c4d");
}

// A missing file and an empty file both count as not created.
bool holds_bytes(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return !error && size > 0;
}

// Lines without their line ends; a carriage return before the end goes too.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b": a final line end adds no empty line, but "a\n\nb" keeps the
  // empty middle line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

nlohmann::json c4d_dae_entries(const std::vector<PlannedFile>& files) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& file : files)
    entries.push_back({{"dae", display_path(file.path)}, {"project", display_path(project_path(file.path))}});
  return entries;
}

// The high nibble comes first, so byte 0x4F appends "4f".
void hex_encode(std::string_view bytes, std::string& out) {
  constexpr char digits[] = "0123456789abcdef";
  for (const unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
}

std::string cinema_bootstrap(const fs::path& work_dir) {
  // The folder path goes in as hex, so quotes, backslashes or non-ASCII characters in it cannot
  // break the Python literal; compiling with __name__ set to "__main__" lets the script's main
  // guard run.
  std::string code = "import os,binascii,io; os.chdir(binascii.unhexlify('";
  hex_encode(display_path(work_dir), code);
  code +=
      "').decode('utf-8')); eval(compile(io.open('cinema_batch.py','rb').read(),'cinema_batch.py','exec'),"
      "{'__name__':'__main__'})";
  return code;
}

std::string cinema_failure_detail(std::string_view result, std::string_view diagnostics) {
  // The result file's "error: " text wins over anything in the output.
  if (result.starts_with(result_error)) return std::string(result.substr(result_error.size()));
  const auto lines = lines_of(diagnostics);
  for (const auto line : lines)
    if (line.starts_with(error_tag)) return std::string(line.substr(error_tag.size()));
  if (auto last = last_diagnostics_line(diagnostics); !last.empty()) return last;
  return cinema_default_detail;
}

Status run_cinema_batch(const ExportSession& session, const fs::path& c4dpy, const ProgressSender& progress,
                        std::uint64_t total) {
  const auto script = carried_text("cinema_batch.py");
  if (!script) return fail(carried_text_missing);
  // write_tool_file replaces whatever had the name, so c4dpy reads exactly the carried script.
  if (auto written = write_tool_file(session.work_dir / "cinema_batch.py", *script); !written)
    return fail(std::move(written.error()));
  const std::string projects = c4d_dae_entries(session.files).dump();
  if (auto written = write_tool_file(session.work_dir / "cinema_projects.json", projects); !written)
    return fail(std::move(written.error()));
  // c4dpy gets the code as a single "-c" argument.
  const ToolCommand command{c4dpy, {"-c", cinema_bootstrap(session.work_dir)}};
  progress("cinema", 0, total);
  // Progress starts at zero before the tool runs; afterwards counts come from the file the script
  // writes.
  const ToolProgress counts{session.work_dir / "cinema_progress.txt",
                            [&](std::uint64_t done) { progress("cinema", done, total); }};
  auto outcome = run_export_tool(session, command, "Cinema4D", cinema_time_limit_seconds, counts);
  if (!outcome) return fail(std::move(outcome.error()));
  // c4dpy may buffer the script's output inside Cinema 4D, so the result file comes first.
  const auto result = read_export_file(session.work_dir / "cinema_result.txt");
  // An unreadable or missing result file counts as empty text, which leads to the
  // diagnostics-based detail.
  const std::string_view result_text = result ? std::string_view(*result) : std::string_view();
  if (result_text == "complete") {
    // Any planned file whose project is missing or empty fails the whole batch, even after
    // "complete".
    for (const auto& file : session.files)
      if (!holds_bytes(project_path(file.path))) return fail(cinema_missing_project_text);
    return {};
  }
  return fail(cinema_failure_prefix + cinema_failure_detail(result_text, outcome->diagnostics));
}

}  // namespace velmora::model_export
