// The rigs against `gltf-transform merge` of the same files, in the same run. Each side runs as its
// own process so that its wall time and peak resident memory (wait4's maxrss) are its own.
// Targets: rig_first_person_model on 20 MB of arms, gloves and weapon plus 20 clips at least 4x
// faster than the peer, peak memory at most 3x the inputs, under 2 s; agent_rig_build (30 MB
// body, gloves, weapon, 8 clips) at least 4x faster; rig_agent_clip on a 100 MB agent within 1.2x
// of a 1 MB agent with the same nodes (it reads only the agent's JSON).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "glb/agent_rig.h"
#include "glb/first_person_rig.h"
#include "glb/glb_file.h"
#include "measure.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace velmora;

using Bones = std::vector<std::pair<std::string, int>>;

// Each pair holds a bone name and its parent's index in the same list, with -1 for a root. In
// every list here a parent comes before its children.
const Bones kArms = {{"arms_root", -1},         {"clavicle_L", 0}, {"arm_upper_L", 1},
                     {"arm_lower_L", 2},        {"hand_L", 3},     {"arm_lower_L_TWIST", 3},
                     {"arm_lower_L_TWIST1", 3}, {"clavicle_R", 0}, {"arm_upper_R", 7},
                     {"arm_lower_R", 8},        {"hand_R", 9},     {"arm_lower_R_TWIST", 9},
                     {"arm_lower_R_TWIST1", 9}, {"wpn", 10}};
// Uses the same arm and hand names as kArms plus "wpn", adds pelvis, spine and legs, and has no
// twist bones.
const Bones kAgent = {{"pelvis", -1},     {"spine_0", 0}, {"spine_1", 1},     {"clavicle_L", 2},  {"arm_upper_L", 3},
                      {"arm_lower_L", 4}, {"hand_L", 5},  {"clavicle_R", 2},  {"arm_upper_R", 7}, {"arm_lower_R", 8},
                      {"hand_R", 9},      {"wpn", 10},    {"leg_upper_L", 0}, {"leg_upper_R", 0}};
// glove_root is the only root, and every other glove bone takes a name that also appears in kArms
// and kAgent.
const Bones kGloves = {{"glove_root", -1}, {"arm_lower_L", 0}, {"hand_L", 1}, {"arm_lower_R", 0}, {"hand_R", 3}};
// A root with two direct children.
const Bones kWeapon = {{"weapon_root", -1}, {"bolt", 0}, {"magazine", 0}};

// Pads bin with zero bytes to a multiple of 4, then records a view at that offset and appends the
// data. It returns the new view's index. Example: a 10-byte bin is padded to 12, so a 16-byte
// block gets byteOffset 12 and bin ends at 28.
std::size_t add_view(json& tree, std::string& bin, const void* data, std::size_t size) {
  while (bin.size() % 4) bin.push_back('\0');
  tree["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}});
  bin.append(static_cast<const char*>(data), size);
  return tree["bufferViews"].size() - 1;
}

// Bones, then one skinned mesh per name in mesh_names of about mesh_bytes each.
glb::GlbDocument model(const Bones& bones, const std::vector<std::string>& mesh_names, std::size_t mesh_bytes) {
  // Only the fields this generator needs; accessors, meshes and skins are created on first
  // push_back.
  json tree = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"nodes", json::array()}};
  std::string bin;
  json roots = json::array();
  json joints = json::array();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    // Every bone starts with the identity quaternion.
    tree["nodes"].push_back({{"name", bones[i].first}, {"rotation", {0, 0, 0, 1}}});
    // The glove root is no joint, so every glove joint has a parent the arms or the body know.
    if (bones[i].first != "glove_root") joints.push_back(i);
    // Each root becomes a scene root; every other bone is attached to its parent below.
    if (bones[i].second < 0) {
      roots.push_back(i);
    } else {
      // The parent always precedes its child in the lists, so the parent node already exists when
      // i is added to its children.
      tree["nodes"][bones[i].second]["children"].push_back(i);
    }
  }
  for (const auto& name : mesh_names) {
    // 32 bytes per vertex covers position (12), joints (4) and weights (16). The count is rounded
    // down to whole triangles: 7,000,000 / 32 = 218,750, then / 3 × 3 gives 218,748 vertices.
    const std::size_t vertices = mesh_bytes / 32 / 3 * 3;
    std::vector<float> positions(vertices * 3);
    // Gives fixed positions in [0, 0.999], within the accessor's declared min 0 and max 1.
    for (std::size_t v = 0; v < positions.size(); ++v) positions[v] = static_cast<float>((v * 7919) % 1000) / 1000.0f;
    // Every vertex is bound to joint slot 0 alone, with weight 1 in the first lane and 0 in the
    // rest.
    std::vector<std::uint8_t> joint_ids(vertices * 4, 0);
    std::vector<float> weights(vertices * 4, 0.0f);
    for (std::size_t v = 0; v < vertices; ++v) weights[v * 4] = 1.0f;
    std::vector<float> matrices;
    for (std::size_t j = 0; j < joints.size(); ++j) {
      // k % 5 == 0 hits indices 0, 5, 10 and 15, the diagonal of a 4×4 matrix, so each inverse
      // bind matrix is the identity.
      for (int k = 0; k < 16; ++k) matrices.push_back(k % 5 == 0 ? 1.0f : 0.0f);
    }
    // Index of the first of the four accessors this mesh adds. value() yields an empty array
    // before any accessor exists, so the first mesh starts at 0.
    const std::size_t base = tree.value("accessors", json::array()).size();
    // 5126 is glTF's float component type and 5121, used below, its unsigned byte type.
    tree["accessors"].push_back({{"bufferView", add_view(tree, bin, positions.data(), positions.size() * 4)},
                                 {"componentType", 5126},
                                 {"count", vertices},
                                 {"type", "VEC3"},
                                 {"min", {0, 0, 0}},
                                 {"max", {1, 1, 1}}});
    tree["accessors"].push_back({{"bufferView", add_view(tree, bin, joint_ids.data(), joint_ids.size())},
                                 {"componentType", 5121},
                                 {"count", vertices},
                                 {"type", "VEC4"}});
    tree["accessors"].push_back({{"bufferView", add_view(tree, bin, weights.data(), weights.size() * 4)},
                                 {"componentType", 5126},
                                 {"count", vertices},
                                 {"type", "VEC4"}});
    // One MAT4 per joint, so the count follows the skin's joint list, which excludes glove_root.
    tree["accessors"].push_back({{"bufferView", add_view(tree, bin, matrices.data(), matrices.size() * 4)},
                                 {"componentType", 5126},
                                 {"count", joints.size()},
                                 {"type", "MAT4"}});
    // The attributes point at the accessors just added, in the order base, base + 1 and base + 2.
    tree["meshes"].push_back(
        {{"primitives", {{{"attributes", {{"POSITION", base}, {"JOINTS_0", base + 1}, {"WEIGHTS_0", base + 2}}}}}}});
    // Each mesh gets its own skin over the same joint list, with its inverse bind matrices at base
    // + 3.
    tree["skins"].push_back({{"joints", joints}, {"inverseBindMatrices", base + 3}});
    // The node count is read before the push, so it is the index of the mesh node pushed next,
    // which becomes a scene root.
    roots.push_back(tree["nodes"].size());
    tree["nodes"].push_back({{"name", name}, {"mesh", tree["meshes"].size() - 1}, {"skin", tree["skins"].size() - 1}});
  }
  // One scene holding the bone roots and every mesh node.
  tree["scenes"] = {{{"nodes", roots}}};
  return glb::GlbDocument(std::move(tree), std::move(bin));
}

// 60 keys on every bone; the hands turn about X.
glb::GlbDocument clip(const Bones& bones) {
  // Clip nodes carry only names; the animation channels supply the rotations.
  json tree = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"nodes", json::array()}};
  std::string bin;
  json roots = json::array();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    tree["nodes"].push_back({{"name", bones[i].first}});
    if (bones[i].second < 0) {
      roots.push_back(i);
    } else {
      tree["nodes"][bones[i].second]["children"].push_back(i);
    }
  }
  tree["scenes"] = {{{"nodes", roots}}};
  // 60 keys spaced 1/30 s apart span 0 to 59/30, about 1.967 s.
  constexpr std::size_t keys = 60;
  std::vector<float> times(keys);
  for (std::size_t k = 0; k < keys; ++k) times[k] = static_cast<float>(k) / 30.0f;
  // Pushed first, so it is accessor 0, the time input every sampler shares.
  tree["accessors"].push_back({{"bufferView", add_view(tree, bin, times.data(), keys * 4)},
                               {"componentType", 5126},
                               {"count", keys},
                               {"type", "SCALAR"},
                               {"min", {times.front()}},
                               {"max", {times.back()}}});
  json channels = json::array();
  json samplers = json::array();
  for (std::size_t b = 0; b < bones.size(); ++b) {
    std::vector<float> rotations;
    for (std::size_t k = 0; k < keys; ++k) {
      // The half-angle grows 0.05 rad per key, so (sin h, 0, 0, cos h) is a unit quaternion
      // turning about X by 0.1 rad per key, reaching 5.9 rad at key 59.
      const float half = 0.05f * static_cast<float>(k);
      rotations.insert(rotations.end(), {std::sin(half), 0.0f, 0.0f, std::cos(half)});
    }
    tree["accessors"].push_back({{"bufferView", add_view(tree, bin, rotations.data(), rotations.size() * 4)},
                                 {"componentType", 5126},
                                 {"count", keys},
                                 {"type", "VEC4"}});
    samplers.push_back({{"input", 0}, {"output", tree["accessors"].size() - 1}});
    // Node b is bone b, because nodes were pushed in list order.
    channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", b}, {"path", "rotation"}}}});
  }
  // All channels belong to a single animation.
  tree["animations"] = {{{"channels", channels}, {"samplers", samplers}}};
  return glb::GlbDocument(std::move(tree), std::move(bin));
}

// On any write failure the process exits with status 1, so a --make-inputs child signals the
// failure through its exit status.
void write(const fs::path& path, glb::GlbDocument document) {
  if (auto written = glb::write_glb(std::move(document), path); !written) {
    std::fprintf(stderr, "write %s: %s\n", path.c_str(), written.error().c_str());
    std::exit(1);
  }
}

// The inputs of both rigs and the two agents of the clip comparison, made in a child process.
void make_inputs(const fs::path& work) {
  // Model inputs: arms 7 MB, gloves 2 × 3.5 MB and weapon 6 MB make the 20 MB first-person set,
  // and the body adds 30 MB.
  fs::create_directories(work / "clips");
  write(work / "arms.glb", model(kArms, {"arms.arms"}, 7'000'000));
  write(work / "gloves.glb", model(kGloves, {"g.viewmodel", "g.worldmodel"}, 3'500'000));
  write(work / "weapon.glb", model(kWeapon, {"w.body"}, 6'000'000));
  for (int i = 0; i < 20; ++i) write(work / "clips" / ("arms_" + std::to_string(i) + ".glb"), clip(kArms));
  write(work / "body.glb", model(kAgent, {"a.thirdperson_body"}, 30'000'000));
  for (int i = 0; i < 8; ++i) write(work / "clips" / ("agent_" + std::to_string(i) + ".glb"), clip(kAgent));
}

// Each entry pairs a clip name "clip<i>" with the file "<prefix><i>.glb".
glb::ClipFiles clip_files(const fs::path& work, const char* prefix, int count) {
  glb::ClipFiles files;
  for (int i = 0; i < count; ++i)
    files.emplace_back("clip" + std::to_string(i), work / "clips" / (prefix + std::to_string(i) + ".glb"));
  return files;
}

using Run = velmora::bench::ChildRun;

// Divides by 1024 × 1024, so the figure is in MiB, the same unit as peak_mib.
double megabytes(const std::vector<fs::path>& files) {
  double total = 0;
  for (const auto& file : files) total += static_cast<double>(fs::file_size(file));
  return total / (1024.0 * 1024.0);
}

// argv[1] is the mode and argv[2] the work folder. --agent-clip also needs argv[3], the rigged
// agent file.
int child(int argc, char** argv) {
  const std::string mode = argv[1];
  const fs::path work = argv[2];
  Status done;
  if (mode == "--make-inputs") {
    make_inputs(work);
  } else if (mode == "--first-person") {
    done = glb::rig_first_person_model(work / "arms.glb", work / "gloves.glb", work / "weapon.glb",
                                       clip_files(work, "arms_", 20), work / "ours-first-person.glb");
  } else if (mode == "--agent") {
    done = glb::agent_rig_build(work / "body.glb", work / "gloves.glb", work / "weapon.glb",
                                clip_files(work, "agent_", 8), work / "ours-agent.glb");
  } else if (mode == "--agent-clip" && argc == 4) {
    // Many runs in one process, so the reading of the agent dominates over the process start.
    for (int i = 0; i < 200 && done; ++i)
      done = glb::rig_agent_clip(argv[3], work / "clips" / "agent_0.glb", "clip", true, work / "clip-out.glb");
  }
  // Writes the reason to stderr and returns 1, which run_child records as the run's status.
  if (!done) {
    std::fprintf(stderr, "%s failed: %s\n", mode.c_str(), done.error().c_str());
    return 1;
  }
  return 0;
}

// If our run failed, nothing else is printed. If the peer failed, our figures print without a
// ratio. The ratio is peer time over ours: 8 s against 1.6 s gives 5.0x.
void compare(const char* name, const Run& ours, const Run& theirs, double inputs_mb, double target) {
  if (ours.status != 0) {
    std::printf("%s failed (status %d)\n", name, ours.status);
    return;
  }
  std::printf("%-24s %7.3f s  peak %7.1f MiB  inputs %.1f MiB  peak/inputs %.2f\n", name, ours.seconds, ours.peak_mib,
              inputs_mb, ours.peak_mib / inputs_mb);
  if (theirs.status != 0) {
    std::printf("gltf-transform merge failed or missing (status %d); no ratio\n", theirs.status);
    return;
  }
  std::printf("%-24s %7.3f s  peak %7.1f MiB\n", "gltf-transform merge", theirs.seconds, theirs.peak_mib);
  std::printf("speed ratio (gltf-transform / ours): %.1fx (target >= %.0fx)\n", theirs.seconds / ours.seconds, target);
}

}  // namespace

int main(int argc, char** argv) {
  // Three or more arguments mean this is the program started again as a child, so every measured
  // piece has its own process and maxrss.
  if (argc >= 3) return child(argc, argv);
  // The peer is looked up in the source tree's node_modules, and a missing peer shows up as a
  // failed status.
  const fs::path peer = fs::path(VELMORA_SOURCE_DIR) / "tools" / "node_modules" / ".bin" / "gltf-transform";
  const fs::path work = fs::temp_directory_path() / ("velmora-rig-bench-" + std::to_string(::getpid()));
  // Resolves the running executable through /proc, so each child runs this same binary.
  const std::string self = fs::canonical("/proc/self/exe").string();
  // Input generation runs in a child; a failed write inside it surfaces here as a nonzero status.
  if (velmora::bench::run_child({self, "--make-inputs", work.string()}).status != 0) {
    std::printf("could not make the inputs\n");
    return 1;
  }

  // Arguments for gltf-transform merge: the three models first, then the clips, with the output
  // file last.
  std::vector<std::string> first_person_peer = {peer.string(), "merge", (work / "arms.glb").string(),
                                                (work / "gloves.glb").string(), (work / "weapon.glb").string()};
  std::vector<fs::path> first_person_inputs = {work / "arms.glb", work / "gloves.glb", work / "weapon.glb"};
  // Only the paths are used here; the clip names matter only to the rig call.
  for (const auto& [name, path] : clip_files(work, "arms_", 20)) {
    first_person_peer.push_back(path.string());
    first_person_inputs.push_back(path);
  }
  first_person_peer.push_back((work / "peer-first-person.glb").string());
  // Best of 3 for ours and best of 2 for the peer, each taking the fastest time and the highest
  // peak.
  const Run first_person = velmora::bench::best_child_run(3, {self, "--first-person", work.string()});
  compare("rig_first_person_model", first_person, velmora::bench::best_child_run(2, first_person_peer),
          megabytes(first_person_inputs), 4);
  std::printf("  target: under 2 s, peak/inputs at most 3\n");

  std::vector<std::string> agent_peer = {peer.string(), "merge", (work / "body.glb").string(),
                                         (work / "gloves.glb").string(), (work / "weapon.glb").string()};
  std::vector<fs::path> agent_inputs = {work / "body.glb", work / "gloves.glb", work / "weapon.glb"};
  for (const auto& [name, path] : clip_files(work, "agent_", 8)) {
    agent_peer.push_back(path.string());
    agent_inputs.push_back(path);
  }
  agent_peer.push_back((work / "peer-agent.glb").string());
  const Run agent = velmora::bench::best_child_run(3, {self, "--agent", work.string()});
  compare("agent_rig_build", agent, velmora::bench::best_child_run(2, agent_peer), megabytes(agent_inputs), 4);

  // The same agent nodes with a 100 MB and a 1 MB body, each rigged first.
  for (const auto& [label, bytes] : {std::pair<const char*, std::size_t>{"large", 100'000'000}, {"small", 1'000'000}}) {
    // Each body is built in this process, rigged, then removed, so only the rigged file remains
    // for the children.
    const fs::path body = work / (std::string(label) + "-body.glb");
    write(body, model(kAgent, {"a.thirdperson_body"}, bytes));
    // Rigs the body alone, with no gloves, weapon or clips.
    if (auto rigged = glb::agent_rig_build(body, std::nullopt, std::nullopt, {}, work / (std::string(label) + ".glb"));
        !rigged) {
      std::printf("agent rig failed: %s\n", rigged.error().c_str());
      return 1;
    }
    fs::remove(body);
  }
  // Each child makes 200 rig_agent_clip calls, so per-call cost outweighs process start-up.
  const Run large =
      velmora::bench::best_child_run(3, {self, "--agent-clip", work.string(), (work / "large.glb").string()});
  const Run small =
      velmora::bench::best_child_run(3, {self, "--agent-clip", work.string(), (work / "small.glb").string()});
  // The ratio is large time over small time: 0.60 s against 0.55 s prints 1.09.
  std::printf("rig_agent_clip x200: %.1f MiB agent %.3f s, %.1f MiB agent %.3f s, ratio %.2f (target <= 1.2)\n",
              static_cast<double>(fs::file_size(work / "large.glb")) / (1024.0 * 1024.0), large.seconds,
              static_cast<double>(fs::file_size(work / "small.glb")) / (1024.0 * 1024.0), small.seconds,
              large.seconds / small.seconds);
  // Removes the inputs, the peer outputs and the rigged agents.
  fs::remove_all(work);
  return 0;
}
