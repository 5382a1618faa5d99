// Feeds arbitrary text to both material-text readers (the charm bake keeps a key's first value,
// the sticker export its last) and to the value readers. Invariants: no crash; both readers find
// the same keys; every value the charm reader keeps is one the text holds; the parameter groups
// serialise.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "glb/material_params.h"
#include "glb/prop_material.h"
#include "local_models/sticker_export.h"
#include "records/json.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const glb::MaterialParams first = glb::parse_material_params(text);
  const auto last = local_models::parse_sticker_material_text(text);
  check(first.size() == last.size(), "both readers find the same keys");
  for (const auto& [key, value] : first) {
    check(last.contains(key), "a key of one reader is a key of the other");
    check(text.find(value) != std::string_view::npos, "values come from the text");
    (void)glb::read_number(value);
    (void)glb::read_integer(value);
    if (auto numbers = glb::read_vector(value)) check(numbers->size() <= value.size(), "vector size");
  }
  (void)local_models::sticker_params(last);
  (void)records::write_json(glb::vmat_parameter_groups(first));
  if (auto number = glb::read_number(text); number && !std::isnan(*number))
    check(glb::read_vector("[" + std::string(text) + "]")->size() == 1, "a number is a one-piece vector");
  return 0;
}
