#include "server_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include <optional>
#include "local_models/steam.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/json_atomic.h"
#include "platform/unique_fd.h"
#include "records/json.h"
#include "records/published_components.h"
#include "records/value_helpers.h"
#include "remote_assets/sha256.h"
#include "tables/paint_kits.h"

namespace velmora::tools {

namespace fs = std::filesystem;

namespace {

constexpr const char* work_cache_name = ".server-tree-work";
constexpr const char* base_material_notice = "Показан базовый материал модели.";

// Removes the work cache on every exit.
struct WorkCache {
  fs::path path;
  ~WorkCache() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Copies the file into "v1/blobs" under its digest; the blob path.
Result<std::string> store_blob(const fs::path& out, const fs::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail("cannot read " + file.string());
  auto digest = sha256_of_fd(fd.get());
  if (!digest) return fail("cannot read " + file.string());
  const std::string extension = lower(file.extension().string().substr(1));
  const std::string name = *digest + "." + extension;
  const fs::path blobs = out / "v1" / "blobs";
  std::error_code error;
  fs::create_directories(blobs, error);
  if (!fs::exists(blobs / name)) fs::copy_file(file, blobs / name, error);
  if (error) return fail("cannot store " + file.string() + ": " + error.message());
  return "v1/blobs/" + name;
}

Result<records::CacheEntry> build_item(const fs::path& work, const TreeItem& item) {
  records::LocalModelRequest request;
  request.definition_index = item.definition_index;
  if (item.paint_index != 0) request.paint_index = item.paint_index;
  auto built = build_local_model(work, request);
  if (!built) return fail(std::move(built.error()));
  if (built->paint_error) return fail("paint " + std::to_string(item.paint_index) + ": " + *built->paint_error);
  auto folder = cache_key_dir(work, built->key);
  if (!folder) return fail(std::move(folder.error()));
  return load_cache_entry(*folder, built->key);
}

}  // namespace

Status write_server_tree(const TreeOptions& options) {
  std::vector<TreeItem> items = options.items;
  if (items.empty()) items = {{7, 0}, {7, 282}};
  std::string revision;
  if (options.revision) {
    revision = *options.revision;
  } else {
    auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
    if (!stamp) return fail(std::move(stamp.error()));
    revision = stamp_hex(stamp->stamp);
  }

  std::error_code error;
  fs::create_directories(options.out, error);
  if (error) return fail("cannot create " + options.out.string() + ": " + error.message());
  WorkCache work{options.out / work_cache_name};
  fs::remove_all(work.path, error);
  fs::create_directories(work.path, error);
  if (error) return fail("cannot create " + work.path.string() + ": " + error.message());

  records::PublishedComponents index;
  index.version = 2;
  index.revision = revision;
  const auto& paint_kits = data::paint_kit_table();
  std::optional<std::string> first_model;
  for (const TreeItem& item : items) {
    auto entry = build_item(work.path, item);
    if (!entry)
      return fail(std::to_string(item.definition_index) + "-" + std::to_string(item.paint_index) + ": " +
                  entry.error());
    const fs::path folder = work.path / entry->result.key;
    const bool legacy = data::paint_is_legacy(
        paint_kits, item.paint_index == 0 ? std::nullopt : std::optional<std::uint32_t>(item.paint_index));
    auto model = store_blob(options.out, folder / entry->files.at("model"));
    if (!model) return fail(std::move(model.error()));
    if (!first_model) first_model = *model;
    index.models[std::to_string(item.definition_index) + (legacy ? "-1" : "-0")] = *model;

    const std::string key = std::to_string(item.definition_index) + "-" + std::to_string(item.paint_index);
    nlohmann::json appearance = {{"legacy", legacy}};
    if (entry->result.paint) {
      nlohmann::json files = nlohmann::json::object();
      for (const auto& [asset, file] : entry->files) {
        if (asset == entry->result.model) continue;
        auto blob = store_blob(options.out, folder / file);
        if (!blob) return fail(std::move(blob.error()));
        files[asset] = *blob;
      }
      const std::string package = "v2/paint/" + revision + "/" + key + ".json";
      nlohmann::json document = {{"files", files}, {"paint", model_result_to_json(entry->result)["paint"]}};
      if (auto written = write_json_atomic(options.out / package, document); !written) return written;
      index.paints[key] = package;
      appearance["paint"] = package;
    }
    index.appearances[key] = appearance;
  }
  index.props[options.prop_id] = {{"animations", nullptr},
                                  {"materialNotice", base_material_notice},
                                  {"model", *first_model},
                                  {"sourceMaterial", nullptr}};

  if (auto status = write_json_atomic(options.out / "v1" / "status.json", {{"version", 1}}); !status) return status;
  std::string text;
  records::write_components_manifest(text, index);
  return write_compact_json_atomic(options.out / "v2" / "components.json", text);
}

}  // namespace velmora::tools
