/*
 * Reads only the animation names of a GLB file. It checks the 20 leading bytes (the file header
 * plus the JSON chunk's header), then reads just the JSON chunk into memory, parses it and
 * collects each animation's string "name". The BIN chunk is never read, so a large file costs only
 * its JSON.
 */
#include "glb/glb_animations.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "glb/glb_bytes.h"
#include "glb/glb_document.h"
#include "glb/glb_file.h"
#include "platform/atomic_file.h"
#include "records/json.h"

namespace velmora::glb {

namespace {

// Reads exactly size bytes. A short read is a system error when the stream's error flag is set,
// and end of file otherwise. A zero size succeeds without calling fread.
Status read_exact(std::FILE* file, char* out, std::size_t size) {
  if (size == 0 || std::fread(out, 1, size, file) == size) return {};
  if (std::ferror(file)) return fail(platform::system_message(errno));
  return fail("unexpected end of file");
}

}  // namespace

Result<std::vector<std::string>> read_glb_animation_names(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail(platform::system_message(errno));
  struct stat info {};
  // The file's size from fstat bounds the JSON length the header claims, before any buffer is
  // allocated for it.
  if (::fstat(::fileno(file.get()), &info) != 0) return fail(platform::system_message(errno));
  char header[20];
  if (auto read = read_exact(file.get(), header, sizeof header); !read) return fail(read.error());
  // Bytes 12–15 hold the first chunk's length and bytes 16–19 its type. Magic, version 2, a JSON
  // type and a length within kAnimationJsonLimit are all required.
  const std::uint32_t json_length = read_u32_le(header + 12);
  if (read_u32_le(header) != kGlbMagic || read_u32_le(header + 4) != 2 || json_length > kAnimationJsonLimit ||
      read_u32_le(header + 16) != kChunkJson) {
    return fail("invalid GLB animation metadata");
  }
  // The claimed length is believed only as far as the file reaches.
  if (json_length > static_cast<std::uint64_t>(info.st_size) - sizeof header) return fail("unexpected end of file");
  std::string text(json_length, '\0');
  if (auto read = read_exact(file.get(), text.data(), text.size()); !read) return fail(read.error());
  auto tree = records::parse_json(text);
  if (!tree) return fail(tree.error());
  std::vector<std::string> names;
  const nlohmann::json& animations = member(*tree, "animations");
  if (animations.is_array()) {
    // Entries without a string name are skipped, so a name's position in the result need not equal
    // its animation index.
    for (const auto& animation : animations) {
      const nlohmann::json& name = member(animation, "name");
      if (name.is_string()) names.push_back(name.get<std::string>());
    }
  }
  return names;
}

}  // namespace velmora::glb
