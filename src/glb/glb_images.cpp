/*
 * Packs the external image files listed in a GLB's "images" into its binary buffer, optionally
 * after choosing a KHR_materials_variants variant, and writes the result to the destination
 * through StagedFile. embed_glb_images reads only the container head, then plans each image as a
 * new buffer view placed after the existing BIN data at four-byte-aligned offsets. It rewrites the
 * image entries to refer to those views, then streams the original BIN data and each image file
 * into the staged output. Image paths must resolve inside the GLB's canonical folder, and each
 * image's device, inode and size are recorded at planning and checked again when it is copied.
 */
#include "glb/glb_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "glb/glb_bytes.h"
#include "glb/glb_document.h"
#include "glb/staged_file.h"
#include "platform/atomic_file.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace velmora::glb {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Errors carry the path, because several files are opened in one call.
std::string errno_text(const fs::path& path) { return platform::system_message(errno) + ": " + path.string(); }

// Reads exactly size bytes at offset; a shorter file is an error.
Status read_at(int fd, std::uint64_t offset, char* out, std::size_t size, const fs::path& path) {
  const ssize_t got = platform::read_full_at(fd, out, size, static_cast<off_t>(offset));
  if (got < 0) return fail(errno_text(path));
  // A count below size means the file ended before offset + size.
  if (static_cast<std::size_t>(got) < size) return fail("unexpected end of file: " + path.string());
  return {};
}

// The comparison goes component by component, so /a/bc does not count as inside /a/b, as it would
// under a plain string prefix test.
bool starts_with_folder(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator of the folder
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

std::optional<const char*> image_mime(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  // A name with no dot is refused, and so is a name whose only dot comes first, such as ".png".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // Extensions are compared case-sensitively, so "a.PNG" is refused.
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  return std::nullopt;
}

struct PlannedImage {
  std::size_t position;  // in "images"
  std::uint64_t view;
  const char* mime;
  fs::path file;
  dev_t device;  // identity when checked, so what is copied is what was checked
  ino_t inode;
  // Relative to the start of the BIN data, not to the output file.
  std::uint64_t offset;
  std::uint64_t size;
};

}  // namespace

// Refuses rooted, drive-prefixed and UNC paths, and any ".." component under either separator:
// "a/../b" is refused, while "a..b" is accepted.
bool has_unsafe_path_component(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;  // a root, or a \\server\share prefix
  // A drive prefix such as "C:" (also "C:a.png", which is relative to that drive).
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return true;
  }
  std::size_t start = 0;
  // The <= lets the final component after the last separator be tested; start then moves past size
  // and the loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::pair<std::size_t, std::string>> external_image_uri(const json& image, std::size_t position) {
  const json& uri = member(image, "uri");
  if (!uri.is_string()) return std::nullopt;
  const auto& text = uri.get_ref<const std::string&>();
  // data: URIs already carry their bytes, so they are not external.
  if (text.starts_with("data:")) return std::nullopt;
  return std::pair<std::size_t, std::string>{position, text};
}

// The variant's index comes from the first entry in the root extension with the requested name.
// Each primitive takes the material of the first mapping that lists that index. A mapping that
// lists it without a material index still ends the search for that primitive.
bool apply_material_variants(json& tree, std::string_view variant) {
  const json& variants = member(member(member(tree, "extensions"), "KHR_materials_variants"), "variants");
  if (!variants.is_array()) return false;
  std::optional<std::uint64_t> wanted;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const json& name = member(variants[i], "name");
    if (name.is_string() && name.get_ref<const std::string&>() == variant) {
      wanted = i;
      break;
    }
  }
  if (!wanted) return false;

  bool changed = false;
  // The contains checks come before operator[] on the non-const tree, so no "meshes" member is
  // created.
  if (!tree.contains("meshes") || !tree["meshes"].is_array()) return false;
  for (json& mesh : tree["meshes"]) {
    if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
    for (json& primitive : mesh["primitives"]) {
      const json& mappings = member(member(member(primitive, "extensions"), "KHR_materials_variants"), "mappings");
      if (!mappings.is_array()) continue;
      for (const json& mapping : mappings) {
        const json& listed = member(mapping, "variants");
        if (!listed.is_array()) continue;
        bool names_variant = false;
        // Both sides are optionals, so entries that are not indices never match.
        for (const json& entry : listed) names_variant = names_variant || as_index(entry) == wanted;
        if (!names_variant) continue;
        if (auto material = as_index(member(mapping, "material"))) {
          primitive["material"] = *material;
          changed = true;
        }
        break;
      }
    }
  }
  return changed;
}

Result<bool> embed_glb_images(const fs::path& raw_glb, const fs::path& destination,
                              std::optional<std::string_view> variant) {
  // Only the container's head is read into memory; the binary data and the images are copied
  // file to file, so memory stays small whatever the model's size.
  platform::UniqueFd raw(::open(raw_glb.c_str(), O_RDONLY | O_CLOEXEC));
  if (raw.get() < 0) return fail(errno_text(raw_glb));
  struct stat raw_info {};
  if (::fstat(raw.get(), &raw_info) != 0) return fail(errno_text(raw_glb));
  if (!S_ISREG(raw_info.st_mode)) return fail("not a regular file: " + raw_glb.string());
  const std::uint64_t raw_size = static_cast<std::uint64_t>(raw_info.st_size);
  // Checked before anything is read: a sparse file can claim gigabytes of JSON at no cost.
  if (raw_size > kGlbFileLimit) return fail("GLB is too large");
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(raw_size, 20)), '\0');
  if (auto read = read_at(raw.get(), 0, head.data(), head.size(), raw_glb); !read) return fail(read.error());
  head.resize(static_cast<std::size_t>(glb_head_length(head, raw_size)));
  if (head.size() > 20) {
    if (auto read = read_at(raw.get(), 20, head.data() + 20, head.size() - 20, raw_glb); !read)
      return fail(read.error());
  }
  json tree;
  auto chunk = parse_glb_head(head, raw_size, tree);
  if (!chunk) return fail(chunk.error());

  // With no variant requested the result is true.
  const bool applied = variant ? apply_material_variants(tree, *variant) : true;

  std::vector<std::pair<std::size_t, std::string>> external;
  const json& images = member(tree, "images");
  if (images.is_array()) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (auto entry = external_image_uri(images[i], i)) external.push_back(std::move(*entry));
    }
  }

  // With nothing to embed and no variant change, the file is copied byte for byte, and a requested
  // variant that was not found still yields false.
  if (external.empty() && !(variant && applied)) {
    auto copy = StagedFile::create(destination);
    if (!copy) return fail(copy.error());
    if (auto copied = copy->copy_from(raw.get(), 0, raw_size); !copied) return fail(copied.error());
    if (auto committed = copy->commit(); !committed) return fail(committed.error());
    return applied;
  }

  const json& buffers = member(tree, "buffers");
  // Exactly one buffer is required, since every new view refers to buffer 0.
  if (!buffers.is_array() || buffers.size() != 1) return fail("GLB should have one buffer");
  auto byte_length = as_index(member(buffers[0], "byteLength"));
  // The buffer may be shorter than the chunk, which allows for padding, but never longer.
  if (!byte_length || *byte_length > chunk->length) return fail("invalid GLB buffer");

  if (raw_glb.empty() || !raw_glb.has_filename()) return fail("missing export folder");
  // A bare file name lies in the current folder.
  const fs::path parent = raw_glb.has_parent_path() ? raw_glb.parent_path() : fs::path(".");
  std::error_code error;
  // canonical resolves links, so the containment test compares real paths.
  const fs::path folder = fs::canonical(parent, error);
  if (error) return fail(error.message() + ": " + parent.string());
  if (!member(tree, "bufferViews").is_array()) return fail("missing buffer views");

  std::vector<PlannedImage> planned;
  std::uint64_t length = *byte_length;
  json& views = tree["bufferViews"];
  for (const auto& [position, uri] : external) {
    if (has_unsafe_path_component(uri)) return fail("external GLB image path");
    std::string relative = uri;
    for (char& c : relative) {
      // Backslash separators become forward slashes before the path is joined.
      if (c == '\\') c = '/';
    }
    // canonical fails when the file does not exist.
    const fs::path file = fs::canonical(folder / relative, error);
    if (error) return fail(error.message() + ": " + (folder / relative).string());
    if (!starts_with_folder(file, folder) || !fs::is_regular_file(file, error)) {
      return fail("external GLB image location");
    }
    auto mime = image_mime(file);
    if (!mime) return fail("unexpected GLB image format");
    // O_NOFOLLOW and a fresh type check: a link swapped in after the check is not followed.
    platform::UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (opened.get() < 0) return fail(errno_text(file));
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return fail(errno_text(file));
    if (!S_ISREG(info.st_mode)) return fail("external GLB image location");
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // Each image starts at the next multiple of four after the previous end: length 10 and a
    // 7-byte image give offset 12, and the next one starts at 20.
    const std::uint64_t offset = (length + 3) / 4 * 4;
    // Written in a form that cannot overflow: offset + size never exceeds kGlbByteLimit.
    if (offset > kGlbByteLimit || size > kGlbByteLimit - offset) return fail("GLB images are too large");
    views.push_back({{"buffer", 0u}, {"byteLength", size}, {"byteOffset", offset}});
    planned.push_back({position, views.size() - 1, *mime, file, info.st_dev, info.st_ino, offset, size});
    length = offset + size;
  }

  json& image_entries = tree["images"];
  for (const PlannedImage& image : planned) {
    // Positions come from entries that existed when the images were scanned, so indexing here
    // finds those entries.
    json& entry = image_entries[image.position];
    if (!entry.is_object()) return fail("invalid image entry");
    entry.erase("uri");
    entry["bufferView"] = image.view;
    entry["mimeType"] = image.mime;
  }
  // The new length ends at the last image's final byte, with no trailing padding.
  tree["buffers"][0]["byteLength"] = length;

  auto glb_head = glb_head_bytes(tree, length, "GLB is too large");
  if (!glb_head) return fail(glb_head.error());
  auto out = StagedFile::create(destination);
  if (!out) return fail(out.error());
  if (auto written = out->write(glb_head->bytes); !written) return fail(written.error());
  // The BIN data starts here, so an image at buffer offset N goes at file position data_start + N.
  const std::uint64_t data_start = out->size();
  if (auto copied = out->copy_from(raw.get(), chunk->offset, *byte_length); !copied) return fail(copied.error());
  for (const PlannedImage& image : planned) {
    // Zeros fill the gap between the previous data's end and the image's aligned offset.
    if (auto padded = out->write_zeros(data_start + image.offset - out->size()); !padded) return fail(padded.error());
    platform::UniqueFd file(::open(image.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) return fail(errno_text(image.file));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(errno_text(image.file));
    // The file reopened must be the same file, of the same size, that was planned; otherwise the
    // views already written would describe different bytes.
    if (info.st_dev != image.device || info.st_ino != image.inode ||
        static_cast<std::uint64_t>(info.st_size) != image.size) {
      return fail("GLB image changed while packing: " + image.file.string());
    }
    if (auto copied = out->copy_from(file.get(), 0, image.size); !copied) return fail(copied.error());
  }
  // Zero-fills up to the total glb_head_bytes computed, so the output reaches the length its head
  // declares.
  if (auto padded = out->write_zeros(glb_head->total - out->size()); !padded) return fail(padded.error());
  if (auto committed = out->commit(); !committed) return fail(committed.error());
  return applied;
}

}  // namespace velmora::glb
