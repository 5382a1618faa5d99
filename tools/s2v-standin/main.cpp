// velmora-s2v-standin: takes the decompiler's command line, reads the resource from the VPK archive and
// writes what the decompiler would, following the payload that the synthetic game stored in the resource.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "compiled_resource.h"
#include "glb_builder.h"
#include "payload.h"
#include "png_writer.h"
#include "synthetic_mark.h"
#include "vpk/vpk.h"
#include "vpk_writer.h"

namespace {

using namespace velmora;
using game_files::Payload;
using game_files::PayloadKind;
using velmora::vpk::find_vpk_entry;
using velmora::vpk::read_vpk_entry;
using velmora::vpk::read_vpk_tree;
using velmora::vpk::VpkDirectory;
using velmora::vpk::VpkEntry;

// Upper bound in bytes (64 MiB) on how much of the requested resource read_vpk_entry may return;
// the mark check uses its own 4096-byte limit.
constexpr std::size_t max_resource_bytes = 64u << 20;

// Filled by parse_arguments, which fails unless archive, resource and output are all non-empty;
// the glb options pass straight to build_glb.
struct Arguments {
  std::string archive;
  std::string resource;
  std::string output;
  standin::GlbOptions glb;
};

// Splits on commas and drops empty items, so "a,,b," gives {"a", "b"} and "" gives an empty list;
// the caller still stores that empty list as a present option.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) items.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Options are read left to right, and a repeated option overwrites the earlier value;
// --gltf_export_format is checked to be glb or gltf but not stored.
Result<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Captures i by reference and advances it, so the consumed value is not seen again as an
    // option; an option at the end of argv fails instead.
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= argc) return fail("Missing value for " + option);
      return std::string(argv[++i]);
    };
    if (option == "-i" || option == "-f" || option == "-o" || option == "--gltf_export_format" ||
        option == "--gltf_mesh_list" || option == "--gltf_animation_list") {
      auto v = value();
      if (!v) return fail(v.error());
      if (option == "-i")
        args.archive = *v;
      else if (option == "-f")
        args.resource = *v;
      else if (option == "-o")
        args.output = *v;
      else if (option == "--gltf_mesh_list")
        args.glb.mesh_list = split_list(*v);
      else if (option == "--gltf_animation_list")
        args.glb.animation_list = split_list(*v);
      else if (*v != "glb" && *v != "gltf")
        return fail("Unknown glTF export format " + *v);
    } else if (option == "--gltf_export_materials") {
      args.glb.materials = true;
    } else if (option == "--gltf_export_animations") {
      args.glb.animations = true;
    } else if (option == "-d" || option == "--gltf_textures_adapt" || option == "--gltf_compose_additive") {
      // Accepted: decompile mode, texture adaptation and additive composition change nothing here.
    } else {
      return fail("Unknown option: " + option);
    }
  }
  // Checked after the loop so the three required options may appear in any order.
  if (args.archive.empty() || args.resource.empty() || args.output.empty()) {
    return fail("Usage: velmora-s2v-standin -i <vpk> -f <resource> -o <output> [-d] [options]");
  }
  return args;
}

// Wall-clock time, so values can be compared with times logged by other processes.
std::int64_t unix_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// When the process began (before the program was loaded), so that a caller subtracting the logged
// run time keeps only its own time; main's own start when /proc cannot tell.
std::int64_t process_start_nanoseconds(std::int64_t fallback) {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in field 2 is wrapped in parentheses and may itself contain spaces or ')', so
  // the last ')' marks where the numbered fields resume.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return fallback;
  // Skips the ") " after the name, so the first token read is the state field.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields after the name start at the state (field 3); the start time is field 22.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index != 22) continue;
    timespec boot{};
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return fallback;
    // Field 22 counts clock ticks since boot; for example boot time 1000.5 s and 90000 ticks at
    // 100 per second put the start 1000.5 - 900 = 100.5 s ago.
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double since_start =
        static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9 - std::stod(field) / ticks;
    const std::int64_t start = unix_nanoseconds() - static_cast<std::int64_t>(since_start * 1e9);
    // The min keeps the result from landing after main's own start when rounding or clock
    // differences push it later.
    return std::min(start, fallback);
  }
  // Reached when the stat text has fewer than 22 fields after the name.
  return fallback;
}

// One JSON line per call, appended in a single write so that parallel runs do not interleave.
// Written when the run ends, with its start and end (nanoseconds since the Unix epoch), so that
// callers can tell their own time from the decompiler's.
void log_call(int argc, char** argv, std::int64_t start) {
  // Logging is off when the variable is unset or empty.
  const char* log_path = std::getenv("VELMORA_STANDIN_CALL_LOG");
  if (log_path == nullptr || *log_path == '\0') return;
  nlohmann::json line;
  line["argv"] = nlohmann::json::array();
  for (int i = 0; i < argc; ++i) line["argv"].push_back(argv[i]);
  std::error_code error;
  // The error_code overload keeps a vanished working directory from throwing; the field is then an
  // empty string.
  line["cwd"] = std::filesystem::current_path(error).string();
  line["start"] = start;
  line["end"] = unix_nanoseconds();
  // Compact single-line dump; invalid UTF-8 in argv is replaced rather than making dump throw.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // O_APPEND puts each single write at the current end; if the log cannot be opened the call is
  // skipped silently.
  const int fd = ::open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t wrote = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// Flushes stdout first so the progress lines come before the error text when both streams go to
// one log; always returns exit code 1.
int failure(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// The program shows the last line of a failed run as the build's error; the Russian text goes
// just before it, in the log.
constexpr const char* not_synthetic_text_ru =
    "Эта сборка содержит тестовый декомпилятор, который читает только синтетические файлы игры. Выберите "
    "декомпилятор Source 2 в разделе Настройки → Источник модели.";
// Printed through failure as the last line, so it is the text shown as the build's error.
constexpr const char* not_synthetic_text =
    "This build carries a test decompiler that reads only synthetic game files. Choose a Source 2 decompiler in "
    "Settings → Model source.";

// True only for an archive with the mark that velmora-fake-game writes into every archive of its own.
bool marked_synthetic(const std::string& archive, VpkDirectory& directory) {
  // A lookup error and an absent mark entry both count as unmarked; the mark's bytes must equal
  // the text exactly.
  auto found = find_vpk_entry(directory.tree, game_files::synthetic_mark_path);
  if (!found || !*found) return false;
  auto bytes = read_vpk_entry(directory.files, archive, directory.data_base, **found, 4096);
  return bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) ==
                      game_files::synthetic_mark_text;
}

// Both the write and the close are checked, so data lost at close also fails; only an open failure
// reports errno.
Status write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(fmt::format("Failed to write {}: {}", path.string(), std::strerror(errno)));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return fail(fmt::format("Failed to write {}", path.string()));
  return {};
}

// Keeps the last path component and forces a .png extension, so "materials/a/b.vtex" becomes
// "b.png" and "b" becomes "b.png".
std::string texture_file_name(const std::string& value) {
  const auto slash = value.rfind('/');
  std::filesystem::path name = slash == std::string::npos ? value : value.substr(slash + 1);
  return name.replace_extension("png").string();
}

// Each texture's PNG is written beside the output as its line is added; the first failed PNG
// returns at once, leaving earlier PNGs and no material file.
Status write_material(const Payload& payload, const std::string& resource, const std::filesystem::path& output) {
  std::string text = fmt::format("// {} (decompiled)\nLayer0\n{{\n", resource);
  for (const auto& param : payload.params) text += fmt::format("\t\"{}\" \"{}\"\n", param.key, param.value);
  for (const auto& texture : payload.textures) {
    text += fmt::format("\t\"{}\" \"{}\"\n", texture.key, texture.value);
    const auto png = output.parent_path() / texture_file_name(texture.value);
    if (auto written = write_bytes(png, game_files::gradient_png(8, 8, texture.colour)); !written) return written;
  }
  text += "}\n";
  return write_bytes(output, std::vector<std::uint8_t>(text.begin(), text.end()));
}

int run(int argc, char** argv) {
  auto args = parse_arguments(argc, argv);
  if (!args) return failure(args.error());
  std::printf("Velmora decompiler stand-in\nReading %s\n", args->archive.c_str());

  // A real game's archive, or anything else, is refused before a resource is looked at.
  auto directory = read_vpk_tree(args->archive);
  // The mark check runs before the resource lookup; a read failure adds its own reason, then both
  // refusal texts follow with the English one last.
  if (!directory || !marked_synthetic(args->archive, *directory)) {
    if (!directory)
      std::fprintf(stderr, "Failed to read package %s: %s\n", args->archive.c_str(), directory.error().c_str());
    std::fprintf(stderr, "%s\n", not_synthetic_text_ru);
    return failure(not_synthetic_text);
  }
  // The lookup distinguishes a failed read of the tree (error) from a resource that is simply
  // absent (empty).
  auto found = find_vpk_entry(directory->tree, args->resource);
  if (!found) return failure(fmt::format("Failed to read package {}: {}", args->archive, found.error()));
  if (!*found) return failure("File not found in package: " + args->resource);
  const VpkEntry* entry = &**found;
  auto bytes = read_vpk_entry(directory->files, args->archive, directory->data_base, *entry, max_resource_bytes);
  if (!bytes) return failure(fmt::format("Failed to read {}: {}", args->resource, bytes.error()));
  // The resource bytes must hold a payload block, and its text must parse, before anything is
  // written.
  auto text = game_files::read_payload_block(*bytes);
  if (!text) return failure(fmt::format("Unsupported resource {}: {}", args->resource, text.error()));
  auto payload = game_files::parse_payload(*text);
  if (!payload) return failure(fmt::format("Unsupported resource {}: {}", args->resource, payload.error()));

  std::printf("Exporting %s\n", args->resource.c_str());
  // The delay comes before the failure switch, so a failing payload also waits.
  if (payload->sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(payload->sleep_ms));
  // Payload-requested failures: an exit code with an optional message, a success with no file
  // written, or death by a signal.
  switch (payload->failure) {
    case game_files::FailureKind::exit_code:
      std::fflush(stdout);
      if (!payload->failure_message.empty()) std::fprintf(stderr, "%s\n", payload->failure_message.c_str());
      std::fflush(stderr);
      return payload->failure_code;
    case game_files::FailureKind::no_output:
      std::printf("Export finished\n");
      return 0;
    case game_files::FailureKind::signal:
      std::fflush(stdout);
      // Restores the default action so the raised signal ends the process; the 128 + signal return
      // is reached only if it does not.
      std::signal(payload->failure_code, SIG_DFL);
      std::raise(payload->failure_code);
      return 128 + payload->failure_code;
    case game_files::FailureKind::none:
      break;
  }

  const std::filesystem::path output = args->output;
  Status written;
  switch (payload->kind) {
    case PayloadKind::model:
    case PayloadKind::clip: {
      // Only the file name without directories or extension, e.g. "models/chicken.vmdl" gives
      // "chicken".
      const std::string stem = std::filesystem::path(args->resource).stem().string();
      auto glb = standin::build_glb(*payload, stem, args->glb);
      if (!glb) return failure(fmt::format("Failed to export {}: {}", args->resource, glb.error()));
      // Images are written before the GLB; the first failure stops the loop and the GLB is then
      // not written.
      for (const auto& image : glb->images) {
        if (written = write_bytes(output.parent_path() / image.file_name, image.bytes); !written) break;
      }
      if (written) written = write_bytes(output, glb->glb);
      break;
    }
    case PayloadKind::material:
      written = write_material(*payload, args->resource, output);
      break;
    case PayloadKind::texture:
      written = write_bytes(
          output, game_files::gradient_png(payload->image_width, payload->image_height, payload->image_colour));
      break;
  }
  if (!written) return failure(written.error());
  std::printf("Export finished\n");
  return 0;
}

}  // namespace

// The start is taken before run so the logged span covers the whole process; a run that ends by
// signal never reaches log_call.
int main(int argc, char** argv) {
  const std::int64_t start = process_start_nanoseconds(unix_nanoseconds());
  int code = 0;
  try {
    code = run(argc, argv);
  } catch (const std::exception& error) {
    // Exceptions escaping run still produce a message, exit code 1 and a log line.
    code = failure(std::string("Unhandled error: ") + error.what());
  }
  log_call(argc, argv, start);
  return code;
}
