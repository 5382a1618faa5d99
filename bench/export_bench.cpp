// The export's three heavy steps, each against its peer in the same run:
//  - staging a 300 MiB part through write_export_glb, against `cp` of the same file on the same
//    disk (target: within 1.5x, peak memory at most 2.2x the part);
//  - rewriting a 200 MiB part with 50 images as glTF, against `gltf-transform copy in.glb out.gltf`
//    (target: at least 3x faster);
//  - finishing a GLB export of 8 parts of 300 MiB (target: under 1 s).
// Each measured side runs as its own process, so its wall time and peak resident memory are its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "core/app.h"
#include "measure.h"
#include "model_export/finish.h"
#include "model_export/gltf_output.h"
#include "model_export/operations.h"
#include "shell/headless_shell.h"
#include "shell/task_runtime.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPartBytes = 300u * 1024 * 1024;
constexpr std::size_t kRewriteBytes = 200u * 1024 * 1024;
constexpr std::size_t kImages = 50;
constexpr std::size_t kImageBytes = 1'000'000;

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A GLB of about `total` bytes: one position accessor filling the rest, and `images` embedded PNG
// containers (never decoded by either side) used as base colours.
void make_glb(const fs::path& path, std::size_t total, std::size_t images) {
  std::mt19937 rng(7);
  nlohmann::json doc = {
      {"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", {0}}}}}, {"nodes", {{{"mesh", 0}}}}};
  std::string binary;
  nlohmann::json views = nlohmann::json::array(), image_list = nlohmann::json::array(),
                 textures = nlohmann::json::array(), materials = nlohmann::json::array();
  for (std::size_t i = 0; i < images; ++i) {
    std::string png = "\x89PNG\r\n\x1a\n";
    png.resize(kImageBytes);
    for (std::size_t k = 8; k < png.size(); ++k) png[k] = static_cast<char>(rng());
    views.push_back({{"buffer", 0}, {"byteOffset", binary.size()}, {"byteLength", png.size()}});
    image_list.push_back({{"bufferView", i}, {"mimeType", "image/png"}});
    textures.push_back({{"source", i}});
    materials.push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
    binary += png;
    binary.resize((binary.size() + 3) / 4 * 4, '\0');
  }
  const std::size_t vertices = (total - binary.size() - 16384) / 12;
  const std::size_t geometry_offset = binary.size();
  binary.resize(geometry_offset + vertices * 12);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (std::size_t v = 0; v < vertices * 3; ++v) {
    const float value = unit(rng);
    std::memcpy(binary.data() + geometry_offset + 4 * v, &value, 4);
  }
  views.push_back({{"buffer", 0}, {"byteOffset", geometry_offset}, {"byteLength", vertices * 12}});
  doc["bufferViews"] = views;
  doc["accessors"] = {{{"bufferView", images},
                       {"componentType", 5126},
                       {"count", vertices},
                       {"type", "VEC3"},
                       {"min", {0, 0, 0}},
                       {"max", {1, 1, 1}}}};
  nlohmann::json primitive = {{"attributes", {{"POSITION", 0}}}, {"material", 0}};
  doc["meshes"] = nlohmann::json::array({{{"primitives", nlohmann::json::array({primitive})}}});
  doc["buffers"] = {{{"byteLength", binary.size()}}};
  if (images > 0) {
    doc["images"] = image_list;
    doc["textures"] = textures;
    doc["materials"] = materials;
  } else {
    doc["materials"] = {nlohmann::json::object()};
  }
  std::string json = doc.dump();
  json.resize((json.size() + 3) / 4 * 4, ' ');
  std::string glb = "glTF";
  put_u32(glb, 2);
  put_u32(glb, static_cast<std::uint32_t>(28 + json.size() + binary.size()));
  put_u32(glb, static_cast<std::uint32_t>(json.size()));
  glb += "JSON" + json;
  put_u32(glb, static_cast<std::uint32_t>(binary.size()));
  glb.append("BIN\0", 4);
  glb += binary;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(glb.data(), static_cast<std::streamsize>(glb.size()));
}

using Run = velmora::bench::ChildRun;

velmora::shell::Answer call(velmora::shell::HeadlessShell& shell, velmora::core::App& app, velmora::shell::Call c) {
  return shell.invoke([&app](velmora::shell::Call x) { velmora::app::invoke_handler(app, std::move(x)); },
                      std::move(c));
}

// Child: begins an export (its destination comes from the QA folder answer), receives the part as the shell
// would (one body in memory), and prints the seconds that write_export_glb took.
int stage_child(const std::string& part) {
  velmora::shell::HeadlessShell shell({"main"}, {});
  static velmora::core::App* const app = new velmora::core::App(shell, velmora::shell::shared_runtime());
  velmora::shell::Call begin;
  begin.command = "begin_model_export";
  begin.window = "main";
  begin.body = R"({"request":{"name":"Bench","format":"glb","files":[{"name":"Part"}]}})";
  const auto id = call(shell, *app, std::move(begin));
  if (id.kind != velmora::shell::Answer::Kind::Json || id.body == "null") return 1;
  velmora::shell::Call write;
  write.command = "write_export_glb";
  write.window = "main";
  write.kind = velmora::shell::PayloadKind::Raw;
  {
    std::ifstream in(part, std::ios::binary);
    write.body.resize(fs::file_size(part));
    in.read(write.body.data(), static_cast<std::streamsize>(write.body.size()));
  }
  write.headers = {{"x-velmora-export", nlohmann::json::parse(id.body).get<std::string>()}, {"x-velmora-part", "0"}};
  const auto start = Clock::now();
  const auto staged = call(shell, *app, std::move(write));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (staged.kind != velmora::shell::Answer::Kind::Json) {
    std::fprintf(stderr, "%s\n", staged.body.c_str());
    return 1;
  }
  std::printf("%.6f\n", seconds);
  std::fflush(stdout);
  std::_Exit(0);  // the open session's folder is removed by the parent
}

int rewrite_child(const std::string& part, const std::string& gltf) {
  auto written = velmora::model_export::rewrite_export_gltf(part, {gltf, gltf, false, 0, ""});
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

// 8 staged parts of 300 MiB (sparse: a GLB finish only renames them), finished once.
double finish_eight(const fs::path& destination) {
  velmora::records::ExportRequest request;
  request.name = "Eight";
  for (int i = 0; i < 8; ++i) request.files.push_back({"Part " + std::to_string(i)});
  auto session = velmora::model_export::begin_export_operation(destination, request, std::nullopt, nullptr);
  if (!session) return -1;
  for (std::size_t i = 0; i < 8; ++i) {
    const fs::path part = (*session)->work_dir / (std::to_string(i) + ".glb");
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kPartBytes)) != 0) return -1;
    ::close(fd);
    (*session)->files[i].staged = true;
  }
  const auto start = Clock::now();
  auto result = velmora::model_export::finish_export_operation(**session, [](std::string_view, auto, auto) {});
  session->reset();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--stage") return stage_child(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "--rewrite") return rewrite_child(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "--make-input") {
    make_glb(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
    return 0;
  }

  const std::string self = fs::canonical("/proc/self/exe").string();
  // On the build's disk, beside this program, like a user's destination folder; a QA answer picks it.
  const fs::path work = fs::path(self).parent_path() / ("velmora-export-bench-" + std::to_string(::getpid()));
  const fs::path qa = work / "velmora-qa-bench";
  fs::create_directories(qa);
  fs::create_directories(work / "dest");

  // Staging against cp.
  const fs::path part = work / "part.glb";
  if (velmora::bench::run_child({self, "--make-input", part.string(), std::to_string(kPartBytes), "0"}).status != 0)
    return 1;
  const double part_mib = static_cast<double>(fs::file_size(part)) / (1024.0 * 1024.0);
  // The two sides take turns, each output deleted before the next run, so both find the same
  // amount of free memory for their new file (fresh page cache is what costs on a busy machine).
  std::vector<double> ours_runs, cp_runs;
  double stage_peak = 0;
  for (int i = 0; i < 7; ++i) {
    std::ofstream(qa / "qa-dialog-answers.json")
        << nlohmann::json::array({{{"dialog", "folder"}, {"path", (work / "dest").string()}}}).dump();
    Run run = velmora::bench::run_child({self, "--stage", part.string()}, {"VELMORA_QA_DATA_DIR=" + qa.string()});
    if (run.status != 0) {
      std::printf("staging failed (status %d)\n", run.status);
      fs::remove_all(work);
      return 1;
    }
    ours_runs.push_back(std::stod(run.out));
    stage_peak = std::max(stage_peak, run.peak_mib);
    fs::remove_all(work / "dest");
    fs::create_directories(work / "dest");
    cp_runs.push_back(velmora::bench::run_child({"cp", part.string(), (work / "copy.glb").string()}).seconds);
    fs::remove(work / "copy.glb");
  }
  std::sort(ours_runs.begin(), ours_runs.end());
  std::sort(cp_runs.begin(), cp_runs.end());
  const double ours_best = ours_runs.front(), ours_median = ours_runs[ours_runs.size() / 2];
  const double cp_best = cp_runs.front(), cp_median = cp_runs[cp_runs.size() / 2];
  std::printf(
      "write_export_glb (300 MiB part): best %7.3f s  median %7.3f s  peak %7.1f MiB  peak/part %.2f "
      "(target <= 2.2)\n",
      ours_best, ours_median, stage_peak, stage_peak / part_mib);
  std::printf("cp of the same file:             best %7.3f s  median %7.3f s\n", cp_best, cp_median);
  std::printf("time ratio (ours / cp): best %.2f  median %.2f (target <= 1.5)\n", ours_best / cp_best,
              ours_median / cp_median);
  fs::remove(part);
  fs::remove(work / "copy.glb");

  // glTF rewrite against gltf-transform.
  const fs::path textured = work / "textured.glb";
  if (velmora::bench::run_child(
          {self, "--make-input", textured.string(), std::to_string(kRewriteBytes), std::to_string(kImages)})
          .status != 0)
    return 1;
  fs::create_directories(work / "ours");
  const Run ours = velmora::bench::best_child_run(
      3, {self, "--rewrite", textured.string(), (work / "ours" / "Model.gltf").string()});
  std::printf("rewrite_export_gltf (200 MiB, 50 images): %7.3f s  peak %7.1f MiB\n", ours.seconds, ours.peak_mib);
  const fs::path peer = fs::path(VELMORA_SOURCE_DIR) / "tools" / "node_modules" / ".bin" / "gltf-transform";
  if (!fs::exists(peer)) {
    std::printf("gltf-transform not installed (tools/node_modules); no ratio\n");
  } else {
    fs::create_directories(work / "peer");
    const Run theirs = velmora::bench::best_child_run(
        2, {peer.string(), "copy", textured.string(), (work / "peer" / "Model.gltf").string()});
    if (theirs.status != 0) {
      std::printf("gltf-transform copy failed (status %d)\n", theirs.status);
    } else {
      std::printf("gltf-transform copy:                      %7.3f s  peak %7.1f MiB\n", theirs.seconds,
                  theirs.peak_mib);
      std::printf("speed ratio (gltf-transform / ours): %.1fx (target >= 3x)\n", theirs.seconds / ours.seconds);
    }
  }

  const double finish = finish_eight(work / "dest");
  std::printf("finishing a GLB export of 8 x 300 MiB parts: %.4f s (target < 1 s)\n", finish);
  fs::remove_all(work);
  return 0;
}
