#include "local_models/paint_export.h"

#include <openssl/evp.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "data_tables/paint_kits.h"
#include "local_models/exporter.h"
#include "platform/atomic_file.h"
#include "platform/unicode.h"

namespace velmora::local_models {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view texture_suffix = ".vtex_c";

// "Не удалось ..." + ": " + the system's text.
std::string with_cause(std::string_view text, const std::error_code& error) {
  return std::string(text) + ": " + error.message();
}

// Paths compared component by component, so "a/b" sorts before "a-b".
bool component_less(const fs::path& left, const fs::path& right) {
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 gives 32 bytes, so the result is 64 hex characters.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

Status copy_material_folder(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return fail(error.message());
  fs::directory_iterator entries(source, error);
  if (error) return fail(error.message());
  // Errors from increment are checked after the loop ends.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const fs::path name = entry.path().filename();
    // The marker belongs to the shared folder only. Links are skipped rather than followed.
    if (name == ".complete" || entry.is_symlink(error)) continue;
    if (entry.is_directory(error)) {
      if (auto copied = copy_material_folder(entry.path(), target / name); !copied) return copied;
    } else {
      fs::copy_file(entry.path(), target / name, fs::copy_options::overwrite_existing, error);
      if (error) return fail(error.message());
    }
  }
  if (error) return fail(error.message());
  return {};
}

Status read_shared_material(const Decompiler& cli, const fs::path& archive, std::string_view resource,
                            const fs::path& output, const std::optional<fs::path>& shared_folder) {
  if (!shared_folder) return run_cli_export(cli, archive, resource, output, {});
  if (!output.has_filename()) return fail("Некорректное имя материала");
  const std::string file_name = output.filename().string();
  const fs::path folder = *shared_folder / sha256_hex(std::string(resource) + "/" + file_name);
  const fs::path marker = folder / ".complete";
  std::error_code error;
  // The marker is written only after the export succeeds. A folder without it is treated as
  // unfinished.
  if (!fs::is_regular_file(marker, error)) {
    // An unfinished folder of an earlier run is rebuilt from scratch.
    fs::remove_all(folder, error);
    if (error) return fail(error.message());
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
    if (auto run = run_cli_export(cli, archive, resource, folder / file_name, {}); !run) return run;
    if (auto written = platform::write_file_atomic(marker, "ready"); !written) return fail(written.error().message);
  }
  const fs::path parent = output.parent_path();
  if (parent.empty()) return fail("Нет папки материала");
  // Everything in the shared folder is copied into the output's parent folder, not just the one
  // named file, so other files written beside it come along too.
  if (auto copied = copy_material_folder(folder, parent); !copied)
    return fail("Не удалось прочитать общий материал: " + copied.error());
  return {};
}

Status store_paint_file(const fs::path& source, const fs::path& build_folder, const std::string& asset,
                        const std::string& file_name, AssetFiles& files) {
  std::error_code error;
  fs::copy_file(source, build_folder / file_name, fs::copy_options::overwrite_existing, error);
  if (error) return fail(with_cause("Не удалось сохранить файл покрытия", error));
  // An asset that is already present is replaced by the new file name.
  files[asset] = file_name;
  return {};
}

Status collect_png_files(const fs::path& folder, std::vector<fs::path>& found) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return fail(error.message());
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    if (entry.is_symlink(error)) continue;
    if (entry.is_directory(error)) {
      if (auto nested = collect_png_files(entry.path(), found); !nested) return nested;
    } else if (entry.path().extension() == ".png") {
      found.push_back(entry.path());
    }
  }
  if (error) return fail(error.message());
  return {};
}

Result<records::LocalPaint> export_paint(const Decompiler& cli, const fs::path& archive, std::uint32_t definition_index,
                                         std::uint32_t paint_index, const fs::path& build_folder,
                                         std::string_view prefix, AssetFiles& files,
                                         const std::optional<fs::path>& shared_folder) {
  const auto& table = data_tables::paint_kit_table();
  if (!table) return fail(data_tables::paint_kit_table_error(table.error()));
  const auto kit_entry = table->find(paint_index);
  // A paint index missing from the kit table fails before any folder is created.
  if (kit_entry == table->end()) return fail("Для этого покрытия не найден локальный материал");
  const data_tables::Kit& kit = kit_entry->second;

  const std::string pre(prefix);
  const fs::path work = build_folder / (pre + "paint-raw");
  const fs::path paint_folder = work / "paint";
  std::error_code error;
  fs::create_directories(paint_folder, error);
  if (error) return fail(with_cause("Не удалось открыть папку покрытия", error));

  // The kit's resource suffix decides the local file name: "paint.vcompmat" for composite
  // materials, "paint.vmat" otherwise.
  const bool composite = kit.resource.ends_with(".vcompmat_c");
  const std::string material_name = composite ? "paint.vcompmat" : "paint.vmat";
  if (auto read = read_shared_material(cli, archive, kit.resource, paint_folder / material_name, shared_folder); !read)
    return fail(std::move(read.error()));

  if (composite) {
    for (const std::string& texture : kit.textures) {
      // Default materials and stickers are skipped; every other texture must name a ".vtex_c"
      // file.
      if (texture.starts_with("materials/default/") || texture.find("/stickers/") != std::string::npos) continue;
      const auto slash = texture.rfind('/');
      const std::string file = slash == std::string::npos ? texture : texture.substr(slash + 1);
      if (file.size() <= 6 || !file.ends_with(texture_suffix)) return fail("Некорректный индекс текстуры покрытия");
      // For example, "materials/x/foo_color.vtex_c" is exported as "paint/foo_color.png".
      const std::string png = file.substr(0, file.size() - texture_suffix.size()) + ".png";
      if (auto read = read_shared_material(cli, archive, texture, paint_folder / png, shared_folder); !read)
        return fail(std::move(read.error()));
    }
  }

  // The result holds an optional path: an empty path means this item has no mask material, and no
  // inputs folder or asset is made.
  auto inputs_path = data_tables::composite_inputs_material(definition_index, kit.legacy);
  if (!inputs_path) return fail(std::move(inputs_path.error()));
  const fs::path inputs_folder = work / "inputs";
  if (*inputs_path) {
    fs::create_directories(inputs_folder, error);
    if (error) return fail(with_cause("Не удалось открыть папку масок", error));
    if (auto read = read_shared_material(cli, archive, **inputs_path, inputs_folder / "inputs.vmat", shared_folder);
        !read)
      return fail(std::move(read.error()));
  }

  // Collected apart, so a failure leaves the caller's map as it was.
  AssetFiles added;
  // With prefix "w-", this stores asset "w-paint" as file "w-paint.vmat" in the build folder.
  if (auto stored =
          store_paint_file(paint_folder / material_name, build_folder, pre + "paint", pre + material_name, added);
      !stored)
    return fail(std::move(stored.error()));
  if (*inputs_path) {
    if (auto stored =
            store_paint_file(inputs_folder / "inputs.vmat", build_folder, pre + "inputs", pre + "inputs.vmat", added);
        !stored)
      return fail(std::move(stored.error()));
  }

  std::vector<fs::path> pngs;
  if (auto listed = collect_png_files(work, pngs); !listed)
    return fail("Не удалось прочитать текстуры: " + listed.error());
  // Directory order is unspecified, so sorting fixes which PNG gets which "tex-N" number from run
  // to run.
  std::sort(pngs.begin(), pngs.end(), component_less);

  records::LocalPaint paint;
  paint.vmat = pre + "paint";
  if (*inputs_path) paint.inputs = pre + "inputs";
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const fs::path relative = pngs[i].lexically_relative(work);
    // Each PNG was collected under the work folder, so a relative path that climbs out of it is
    // refused.
    if (relative.empty() || *relative.begin() == "..") return fail("Не найден путь текстуры");
    // The image key is the path below the work folder, including its "paint/" or "inputs/" part,
    // with forward slashes.
    std::string name = platform::utf8_lossy(relative.generic_string());
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string asset = pre + "tex-" + std::to_string(i);
    if (auto stored = store_paint_file(pngs[i], build_folder, asset, asset + ".png", added); !stored)
      return fail(std::move(stored.error()));
    paint.images[name] = asset;
  }
  paint.style = kit.style;
  paint.legacy = kit.legacy;
  paint.min = kit.min;
  paint.max = kit.max;

  fs::remove_all(work, error);
  if (error) return fail(with_cause("Не удалось завершить экспорт покрытия", error));
  // The merge happens only after the work folder is removed. It overwrites any asset of the same
  // name already in the caller's map.
  for (auto& [asset, file] : added) files[asset] = std::move(file);
  return paint;
}

}  // namespace velmora::local_models
