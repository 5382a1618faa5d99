/*
 * Fetches a finish's paint package from the asset server and lays its files into a build's stage
 * folder beside the model. The package manifest is found in the paints index under the
 * "<definition>-<paint>" key, read through the remote asset reader and parsed. Each listed file is
 * checked, stored under the caller's prefix and recorded in files. The material record's texture
 * references are then rewritten to the same prefixed names, so they match what was stored.
 */
#include "server_models/server_paint.h"

#include "local_models/weapon_build.h"
#include "records/sticker_records.h"
#include "remote_assets/remote_asset_reader.h"
#include "server_models/server_components.h"

namespace velmora::server_models {

using local_models::paint_missing_input_error;
using remote_assets::AssetKind;
using remote_assets::read_remote_asset;

namespace {

constexpr const char* missing_texture_text = "В покрытии отсутствует нужная текстура";
constexpr const char* bad_file_name_text = "Некорректное имя файла покрытия";

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name is one or more ASCII letters, digits, '-' or '_', so it can hold no dot or path
// separator: "base_color" passes, while "../x" and "" fail.
bool is_file_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

// An extension must be non-empty and hold only ASCII letters and digits.
bool is_extension(std::string_view extension) {
  if (extension.empty()) return false;
  for (char c : extension)
    if (!is_ascii_alnum(c)) return false;
  return true;
}

}  // namespace

Result<std::optional<records::LocalPaint>> fetch_server_paint_material(
    const FetchContext& context, const std::map<std::string, std::string>& paints, std::uint32_t definition_index,
    std::uint32_t paint_index, const std::filesystem::path& stage, std::string_view prefix,
    std::map<std::string, std::string>& files) {
  // Paint index 0 means no finish. The result is an empty optional, not a failure, and nothing is
  // fetched or added to files.
  if (paint_index == 0) return std::optional<records::LocalPaint>();
  const auto package_path = paints.find(appearance_key(definition_index, paint_index));
  if (package_path == paints.end()) return fail("Материал выбранного скина ещё не опубликован");

  auto bytes = read_remote_asset(context.base_url, package_path->second, AssetKind::manifest);
  if (!bytes) return fail(std::move(bytes.error()));
  auto package = records::read_paint_package(*bytes);
  if (!package) return fail("Материал на сервере повреждён: " + package.error());

  for (const auto& [name, blob_path] : package->files) {
    // The extension is whatever follows the blob path's last dot. "blobs/ab.png" gives "png",
    // while "a.b/c" gives "b/c", which is_extension then refuses.
    const std::size_t dot = blob_path.rfind('.');
    if (dot == std::string::npos) return fail("У файла покрытия нет расширения");
    const std::string extension = blob_path.substr(dot + 1);
    if (!is_file_name(name) || !is_extension(extension)) return fail(bad_file_name_text);
    // With prefix "weapon-", name "albedo" and extension "png", the asset is "weapon-albedo" and
    // the stored file is "weapon-albedo.png".
    const std::string asset = std::string(prefix) + name;
    const std::string file_name = asset + "." + extension;
    // The entry's model lives under these names; a finish file must never take its place.
    if (asset == "model" || file_name == "model.glb") return fail(bad_file_name_text);
    if (auto stored = store_cache_file(context, blob_path, stage / file_name); !stored)
      return fail(std::move(stored.error()));
    files[asset] = file_name;
  }

  records::LocalPaint paint = std::move(package->paint);
  // The checks use the package's own unprefixed names, before the prefix is added, so a material
  // naming a file the package does not list fails.
  if (!package->files.contains(paint.vmat)) return fail(missing_texture_text);
  paint.vmat = std::string(prefix) + paint.vmat;
  if (paint.inputs) {
    auto inputs = paint_missing_input_error(package->files, prefix, *paint.inputs);
    if (!inputs) return fail(std::move(inputs.error()));
    paint.inputs = std::move(*inputs);
  }
  // Each image slot is checked and renamed in place, the same way as vmat.
  for (auto& [slot, name] : paint.images) {
    if (!package->files.contains(name)) return fail(missing_texture_text);
    name = std::string(prefix) + name;
  }
  return std::optional<records::LocalPaint>(std::move(paint));
}

}  // namespace velmora::server_models
