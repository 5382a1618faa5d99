/*
 * Validates files from the asset server in a fixed order. First the size is checked against the
 * kind's cap. Then the content is checked by kind and path suffix. Finally, for paths in a
 * v1/blobs/ folder, the digest is compared with the name. Non-asset kinds are always parsed as
 * JSON, while asset files are treated as JSON, GLB or unchecked by extension. vps_components_check
 * works on a body held in memory, check_asset_file on an open descriptor with a head read
 * beforehand, and cached_asset_file_passes reads that head itself.
 */
#include "remote_assets/asset_check.h"

#include <unistd.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "glb/glb_bytes.h"
#include "platform/fd_io.h"
#include "records/json.h"
#include "remote_assets/sha256.h"

namespace velmora::remote_assets {
namespace {

// Failure messages returned as the Status error. One text covers every cause within its category,
// for example both an empty and an oversized file.
constexpr const char* size_text = "Размер файла с VPS выходит за допустимые пределы";
constexpr const char* broken_json_text = "VPS вернул повреждённый JSON";
constexpr const char* json_shape_text = "VPS вернул JSON в неподдерживаемом формате";
constexpr const char* bad_index_text = "VPS вернул некорректный индекс ресурсов";
constexpr const char* bad_glb_text = "VPS вернул повреждённую 3D-модель GLB";
constexpr const char* bad_blob_name_text = "Некорректное имя файла VPS";
constexpr const char* digest_text = "Контрольная сумма файла VPS не совпадает";

enum class Content { Json, Glb, Other };

Content content_of(AssetKind kind, std::string_view url_path) {
  // Index kinds are JSON whatever their path. Only asset files are sorted by extension, and an
  // unknown extension skips the content checks.
  if (kind != AssetKind::asset) return Content::Json;
  if (url_path.ends_with(".json")) return Content::Json;
  if (url_path.ends_with(".glb")) return Content::Glb;
  return Content::Other;
}

bool is_components_index(const nlohmann::json& document) {
  if (!document.is_object()) return false;
  const auto version = document.find("version");
  // The version must be stored as an unsigned integer equal to 2, so 2.0 or "2" is rejected.
  if (version == document.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 2) return false;
  const auto revision = document.find("revision");
  if (revision == document.end() || !revision->is_string() || revision->get_ref<const std::string&>().empty())
    return false;
  // Each listed section must exist as an object. Other members are allowed.
  for (const char* key : {"models", "weapons", "gloves", "agents", "viewmodels", "agentPresets", "agentClips",
                          "appearances", "paints", "props"}) {
    const auto member = document.find(key);
    if (member == document.end() || !member->is_object()) return false;
  }
  return true;
}

Status check_json(std::string_view url_path, std::string_view body) {
  auto document = records::parse_json(body);
  if (!document) return fail(broken_json_text);
  // A scalar document, such as a bare number or string, is rejected even though it parses.
  if (!document->is_object() && !document->is_array()) return fail(json_shape_text);
  if (url_path.ends_with("/v2/components.json") && !is_components_index(*document)) return fail(bad_index_text);
  return {};
}

// header holds at least the first 20 bytes of a file of total bytes.
bool glb_header_passes(std::string_view header, std::uint64_t total) {
  if (total < 20) return false;
  const auto file = glb::read_glb_file_header(header);
  const auto first_chunk = glb::read_glb_chunk_header(header, 12);
  if (!file || !first_chunk) return false;
  // The declared length must equal the real size exactly. The first chunk header, read from bytes
  // 12 to 19, must describe a nonempty JSON chunk that fits after the 20 header bytes. For a
  // 1000-byte file, its length may be at most 980.
  if (file->magic != glb::kGlbMagic || file->version != 2 || file->length != total) return false;
  return first_chunk->length != 0 && first_chunk->length <= total - 20 && first_chunk->type == glb::kChunkJson;
}

// The name a blob must carry (its digest) when the path lies in a "v1/blobs/" folder; nothing for
// any other path; an empty text for a blob name without ".".
std::optional<std::string_view> blob_digest_name(std::string_view url_path) {
  const std::size_t slash = url_path.rfind('/');
  // Only the folder directly above the name counts. "/x/v1/blobs/abc.glb" gives "abc", while
  // "/x/v1/blobs/sub/abc.glb" gives nothing.
  if (slash == std::string_view::npos || !url_path.substr(0, slash + 1).ends_with("/v1/blobs/")) return std::nullopt;
  const std::string_view name = url_path.substr(slash + 1);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string_view();
  // Everything before the first point is the digest, so "a.b.c" yields "a".
  return name.substr(0, dot);
}

}  // namespace

bool vps_path_names_digest(std::string_view url_path) { return blob_digest_name(url_path).has_value(); }

Status vps_components_check(AssetKind kind, std::string_view url_path, std::string_view body,
                            const std::optional<std::string>& digest) {
  // An empty body fails this size check as well.
  if (body.empty() || body.size() > asset_kind_cap(kind)) return fail(size_text);
  switch (content_of(kind, url_path)) {
    case Content::Json:
      if (auto json = check_json(url_path, body); !json) return json;
      break;
    case Content::Glb:
      if (body.size() < 20 || !glb_header_passes(body, body.size())) return fail(bad_glb_text);
      break;
    case Content::Other:
      break;
  }
  if (auto expected = blob_digest_name(url_path)) {
    if (expected->empty()) return fail(bad_blob_name_text);
    // A digest taken while reading is reused. Otherwise the body is hashed here.
    if ((digest ? *digest : sha256_of(body)) != *expected) return fail(digest_text);
  }
  return {};
}

Status check_asset_file(int fd, std::uint64_t size, std::string_view url_path, std::string_view head,
                        std::optional<std::string> digest) {
  if (size == 0 || size > asset_kind_cap(AssetKind::asset)) return fail(size_text);
  const Content content = content_of(AssetKind::asset, url_path);
  if (content == Content::Json) {
    // JSON is parsed from memory, so the whole file is read from offset 0. A short read counts as
    // broken JSON.
    std::string body(size, '\0');
    if (platform::read_full_at(fd, body.data(), body.size(), 0) != static_cast<ssize_t>(size))
      return fail(broken_json_text);
    // The known digest is not passed on, so a JSON blob is hashed again from the body read above.
    return vps_components_check(AssetKind::asset, url_path, body);
  }
  // The GLB test needs only the 20-byte head, so the rest of the file is not read for it.
  if (content == Content::Glb && (size < 20 || head.size() < 20 || !glb_header_passes(head, size)))
    return fail(bad_glb_text);
  if (auto expected = blob_digest_name(url_path)) {
    if (expected->empty()) return fail(bad_blob_name_text);
    if (!digest) {
      // The descriptor is rewound to the start before hashing. A failed seek or a missing hash
      // counts as a digest mismatch.
      if (::lseek(fd, 0, SEEK_SET) != 0) return fail(digest_text);
      digest = sha256_of_fd(fd);
    }
    if (!digest || *digest != *expected) return fail(digest_text);
  }
  return {};
}

bool cached_asset_file_passes(int fd, std::uint64_t size, std::string_view url_path) {
  char head[20];
  // Reads up to 20 bytes. A shorter file gives a shorter head, which the GLB test then rejects.
  const ssize_t got = platform::read_full_at(fd, head, sizeof head, 0);
  if (got < 0) return false;
  // Only success counts here, and the failure text is dropped.
  return check_asset_file(fd, size, url_path, std::string_view(head, static_cast<std::size_t>(got)), std::nullopt)
      .has_value();
}

}  // namespace velmora::remote_assets
