// Feeds arbitrary bytes to every GLB reader and to the document reads that re-rigging does.
// Invariants: no reader crashes, loops or allocates past the input's size; what the in-memory
// reader accepts is rebuilt and read again to the same tree and data; the two families agree on
// whether a well-formed file is readable.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "glb/glb_animations.h"
#include "glb/glb_bytes.h"
#include "glb/glb_document.h"
#include "glb/glb_file.h"
#include "glb/glb_images.h"

namespace {

using namespace velmora::glb;
namespace fs = std::filesystem;

// Aborts with the broken invariant's text, so the fuzzer records the input as a crash.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const fs::path& scratch_file() {
  // Built once per process from its id, so fuzzer processes running side by side never overwrite
  // each other's file.
  static const fs::path path = fs::temp_directory_path() / ("velmora-glb-fuzz-" + std::to_string(::getpid()) + ".glb");
  return path;
}

// Runs the document reads that re-rigging does and discards their results; only the accessor
// append at the end is checked.
void exercise_document(GlbDocument& document) {
  if (auto roots = scene_root_nodes(document)) {
    for (const auto& root : **roots) {
      if (auto index = as_index(root)) {
        NodeNameTable table;
        (void)index_node_names(document, *index, 1000, table);
      }
    }
  }
  const nlohmann::json& accessors = member(document.json(), "accessors");
  // At most 64 accessors are read, and the loop's `<=` also reads index `count`, one past the
  // last, so an out-of-range index is exercised too (index 0 when there are none).
  const std::size_t count = accessors.is_array() ? std::min<std::size_t>(accessors.size(), 64) : 0;
  for (std::size_t i = 0; i <= count; ++i) (void)read_quaternion_accessor(document, i);
  (void)collect_mesh_nodes(document);
  (void)find_viewmodel_mesh_node(member(document.json(), "nodes"));
  if (auto animations = json_section(document.json(), "animations")) {
    for (const auto& animation : **animations) (void)json_section(animation, "channels");
  }
  // The variants are applied to a copy, so the document keeps its accessor count for the append
  // check below.
  nlohmann::json copy = document.json();
  (void)apply_material_variants(copy, "default");
  if (document.json().is_object()) {
    const std::uint64_t before =
        member(document.json(), "accessors").is_array() ? document.json()["accessors"].size() : 0;
    // The new accessor's index must equal the previous count: with 3 accessors it is 3.
    const std::uint64_t index = append_quaternion_accessor(document, {{0, 0, 0, 1}});
    check(index == before, "appended accessor index");
    auto keys = read_quaternion_accessor(document, index);
    check(keys && keys->size() == 1 && (*keys)[0] == Quaternion{0, 0, 0, 1}, "appended keys read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  nlohmann::json tree;
  auto bin = parse_glb_bytes(bytes, tree);
  if (bin) {
    auto rebuilt = assemble_glb_bytes(tree, *bin, "GLB is too large");
    check(rebuilt.has_value(), "an accepted file can be rebuilt");
    nlohmann::json again;
    auto bin_again = parse_glb_bytes(*rebuilt, again);
    check(bin_again.has_value(), "a rebuilt file reads");
    check(again == tree, "rebuilt tree");
    // The data may only grow by padding: a 10-byte chunk may come back as 12 bytes, never 14.
    check(bin_again->substr(0, bin->size()) == *bin && bin_again->size() - bin->size() < 4, "rebuilt data");
  }

  {
    // The inner scope closes the stream, so the bytes are flushed before the file is loaded.
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto document = load_glb_document(scratch_file());
  // Only one direction is checked, so the document reader may still accept a file the in-memory
  // reader rejects.
  if (bin) check(document.has_value(), "the document family reads what the in-memory one does");
  if (document) exercise_document(*document);
  (void)read_glb_animation_names(scratch_file());
  return 0;
}
