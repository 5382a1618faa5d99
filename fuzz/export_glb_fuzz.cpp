// Feeds arbitrary bytes to the export's part check and rewrites what it accepts as glTF, both as a
// glTF output and as a DAE tool input. Invariants: nothing crashes; the check answers one of its
// texts; an accepted part is always rewritten; every image becomes a file of its own holding the
// image's bytes from the part, and no image keeps a view; the written binary file keeps only the
// views the document still uses, each with the bytes it had in the part at the same alignment,
// packed with nothing between them but alignment; a document left without views has no binary file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model_export/glb_part.h"
#include "model_export/gltf_output.h"
#include "records/json.h"

namespace {

using namespace velmora::model_export;
namespace fs = std::filesystem;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const fs::path& scratch_dir() {
  static const fs::path path = fs::temp_directory_path() / ("velmora-export-fuzz-" + std::to_string(::getpid()));
  return path;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  static const nlohmann::json none;
  if (!value.is_object()) return none;
  auto it = value.find(key);
  return it == value.end() ? none : *it;
}

std::size_t view_count(const nlohmann::json& document) {
  const auto& views = member(document, "bufferViews");
  return views.is_array() ? views.size() : 0;
}

// The view a reference leads to, or nothing.
const nlohmann::json* view_at(const nlohmann::json& document, const nlohmann::json& index) {
  if (!is_index(index) || index.get<std::uint64_t>() >= view_count(document)) return nullptr;
  return &document["bufferViews"][index.get<std::size_t>()];
}

struct Range {
  std::uint64_t offset, length;
};

// Where a view lies in the buffer as a glTF reader takes it (a missing offset is 0); nothing for a
// view without a length.
std::optional<Range> range_of(const nlohmann::json& view) {
  const auto& offset = member(view, "byteOffset");
  const auto& length = member(view, "byteLength");
  if (!is_index(length)) return std::nullopt;
  return Range{is_index(offset) ? offset.get<std::uint64_t>() : 0, length.get<std::uint64_t>()};
}

// The bytes of a view, or nothing when the view does not lie inside the binary.
std::optional<std::string_view> view_bytes(const nlohmann::json& view, std::string_view binary) {
  const auto range = range_of(view);
  if (!range || range->offset > binary.size() || range->length > binary.size() - range->offset) return std::nullopt;
  return binary.substr(range->offset, range->length);
}

// Every "bufferView" member, in document order.
void view_references(const nlohmann::json& value, std::vector<const nlohmann::json*>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.key() == "bufferView")
        out.push_back(&*it);
      else
        view_references(*it, out);
  } else if (value.is_array()) {
    for (const auto& element : value) view_references(element, out);
  }
}

// The references a rewrite carries over: a member inside a view goes when its view goes.
std::vector<const nlohmann::json*> references_outside_views(const nlohmann::json& document) {
  std::vector<const nlohmann::json*> out;
  for (auto it = document.begin(); it != document.end(); ++it)
    if (it.key() != "bufferViews") view_references(*it, out);
  return out;
}

// The part's document as it reads once its images are files: their own views are gone.
nlohmann::json without_image_views(nlohmann::json document) {
  if (auto images = document.find("images"); images != document.end() && images->is_array())
    for (auto& image : *images)
      if (image.is_object()) image.erase("bufferView");
  return document;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view uri) {
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && hex_digit(uri[i + 1]) >= 0 && hex_digit(uri[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(uri[i + 1]) * 16 + hex_digit(uri[i + 2])));
      i += 2;
    } else {
      out.push_back(uri[i]);
    }
  }
  return out;
}

void check_images(const GlbParts& part, const nlohmann::json& document, const fs::path& folder) {
  const auto& before = member(part.document, "images");
  const auto& after = member(document, "images");
  if (!before.is_array()) return;
  check(after.is_array() && after.size() == before.size(), "every image is kept");
  for (std::size_t k = 0; k < before.size(); ++k) {
    const auto& uri = member(after[k], "uri");
    check(uri.is_string() && !after[k].contains("bufferView"), "an image is a file, not a view");
    const auto written = read_file(folder / percent_decoded(uri.get<std::string>()));
    const auto* view = view_at(part.document, member(before[k], "bufferView"));
    check(view && written.has_value() && view_bytes(*view, part.binary) == *written,
          "an image file holds the image's bytes");
  }
}

void check_binary(const GlbParts& part, const nlohmann::json& document, const fs::path& binary_path) {
  const auto binary = read_file(binary_path);
  check(binary.has_value() == document.contains("buffers"), "a binary file exactly when a buffer is left");
  check(!document.contains("bufferViews") || binary.has_value(), "views only with a binary file");
  if (!binary) return;
  const auto& buffers = member(document, "buffers");
  check(buffers.is_array() && buffers.size() == 1, "one buffer");
  const auto& length = member(buffers[0], "byteLength");
  check(is_index(length) && length.get<std::uint64_t>() <= binary->size(), "the buffer lies inside its file");

  // A view stays when anything but its image names it, even a member of another view.
  const nlohmann::json before = without_image_views(part.document);
  std::vector<const nlohmann::json*> old_references, new_references;
  view_references(before, old_references);
  std::set<std::uint64_t> used;
  for (const auto* reference : old_references)
    if (view_at(before, *reference)) used.insert(reference->get<std::uint64_t>());
  check(view_count(document) == used.size(), "no view is left that only an image used");

  // The references outside the views pair up in order; each leads to the same bytes as before.
  old_references = references_outside_views(before);
  new_references = references_outside_views(document);
  check(old_references.size() == new_references.size(), "every other reference is kept");
  for (std::size_t k = 0; k < old_references.size(); ++k) {
    const auto* old_view = view_at(before, *old_references[k]);
    const auto* new_view = view_at(document, *new_references[k]);
    check(!old_view == !new_view, "a reference leads to a view as it did");
    if (!new_view) continue;
    const auto old_bytes = view_bytes(*old_view, part.binary);
    check(old_bytes == view_bytes(*new_view, *binary), "a kept view holds its bytes from the part");
    if (old_bytes) check(range_of(*old_view)->offset % 4 == range_of(*new_view)->offset % 4, "a kept view's alignment");
  }
  if (view_count(document) == view_count(part.document)) {
    check(*binary == part.binary, "a binary that lost no view is written as it came");
    return;
  }
  // A dropped view's bytes go with it: what is left is the kept views and their alignment. A view
  // without a length still holds its place.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (const auto& view : member(document, "bufferViews")) {
    if (!view.is_object()) continue;
    const auto& offset = member(view, "byteOffset");
    const auto& bytes = member(view, "byteLength");
    const std::uint64_t begin =
        std::min<std::uint64_t>(is_index(offset) ? offset.get<std::uint64_t>() : 0, binary->size());
    const std::uint64_t count = is_index(bytes) ? bytes.get<std::uint64_t>() : 0;
    covered.emplace_back(begin, begin + std::min<std::uint64_t>(count, binary->size() - begin));
  }
  std::sort(covered.begin(), covered.end());
  std::uint64_t end = 0;
  for (const auto& [begin, stop] : covered) {
    check(begin <= end || begin - end < 4, "nothing but alignment between kept views");
    end = std::max(end, stop);
  }
  check(end == binary->size(), "nothing after the last kept view");
}

void rewrite(const fs::path& part_path, const GltfTarget& target, const GlbParts& part) {
  auto written = rewrite_export_gltf(part_path, target);
  check(written.has_value(), "an accepted part is rewritten");
  const auto text = read_file(target.gltf);
  check(text.has_value(), "the document is written");
  auto document = velmora::records::parse_json(*text);
  check(document.has_value() && document->is_object(), "the document reads back");
  check_images(part, *document, target.gltf.parent_path());
  check_binary(part, *document, fs::path(target.gltf).replace_extension("bin"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool animated : {false, true}) {
    auto parts = check_export_glb(bytes, animated);
    if (!parts) {
      const std::string& text = parts.error();
      check(text == invalid_glb_text || text == missing_animation_text || text == unsupported_texture_text,
            "a refusal answers one of the check's texts");
    }
  }
  auto parts = check_export_glb(bytes, false);
  if (!parts) return 0;

  std::error_code ec;
  fs::remove_all(scratch_dir(), ec);
  fs::create_directories(scratch_dir() / "output");
  const fs::path part = scratch_dir() / "0.glb";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path output = scratch_dir() / "output";
  rewrite(part, {output / "Model.gltf", output / "Model.gltf", false, 0, ""}, *parts);
  rewrite(part, {output / ".velmora-1.gltf", output / "Model é.dae", true, 1, "Octane_"}, *parts);
  check(fs::exists(output / "Model é Materials.json"), "the sidecar of a tool input");
  return 0;
}
