#pragma once
// Prepared materials: the local sticker answer and its cache record, and the published paint
// package.
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/model_results.h"
#include "records/record.h"

namespace velmora::records {

struct StickerMaterial {
  std::string key;                            // the sticker cache key (its folder under "local-stickers-v1")
  std::string model;                          // kind of sticker model; local preparation always says "material"
  std::map<std::string, std::string> params;  // material parameter -> value as text
  std::map<std::string, std::string> images;  // texture role -> asset name in the entry folder
  bool operator==(const StickerMaterial&) const = default;
};
inline auto record_declaration(const StickerMaterial*) {
  using namespace declare;
  using R = StickerMaterial;
  return record<R>("StickerMaterial", required("key", &R::key), required("model", &R::model),
                   required("params", &R::params), required("images", &R::images));
}

// The sticker cache's "entry.json".
struct Entry {
  StickerMaterial result;
  std::map<std::string, std::string> files;  // asset name -> file name in the entry folder
  bool operator==(const Entry&) const = default;
};
inline auto record_declaration(const Entry*) {
  using namespace declare;
  using R = Entry;
  return record<R>("Entry", required("result", &R::result), required("files", &R::files));
}

// A published paint material: the paint and its files in the published tree.
struct PaintPackage {
  LocalPaint paint;
  std::map<std::string, std::string> files;  // file name in the material -> blob path
  bool operator==(const PaintPackage&) const = default;
};
inline auto record_declaration(const PaintPackage*) {
  using namespace declare;
  using R = PaintPackage;
  return record<R>("PaintPackage", required("paint", &R::paint), required("files", &R::files));
}

Result<Entry> read_sticker_entry(std::string_view text);
std::string write_sticker_entry(const Entry& entry);
std::string write_sticker_material(const StickerMaterial& material);
Result<PaintPackage> read_paint_package(std::string_view text);

}  // namespace velmora::records
