#pragma once
// The result of every model build: stored as "result" in the cache entry, answered to the
// front-end and carried into the headless exports.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "records/record.h"

namespace velmora::records {

// One exported paint finish: material and texture files of the same cache entry, with the paint
// kit's style, legacy flag and wear range.
struct LocalPaint {
  std::string vmat;
  std::optional<std::string> inputs;
  std::map<std::string, std::string> images;  // texture name in the materials -> asset name
  std::optional<std::uint32_t> style;         // the one optional field written as null
  bool legacy = false;
  float min = 0;
  float max = 0;
  bool operator==(const LocalPaint&) const = default;
};
inline auto record_declaration(const LocalPaint*) {
  using namespace declare;
  using R = LocalPaint;
  return record<R>("LocalPaint", required("vmat", &R::vmat), optional_omitted("inputs", &R::inputs),
                   required("images", &R::images), optional("style", &R::style), required("legacy", &R::legacy),
                   required("min", &R::min), required("max", &R::max));
}

struct LocalExport {
  std::string key;    // the cache key: the name of the folder that holds the model
  std::string model;  // asset name of the model file in the entry's "files"
  std::optional<LocalPaint> paint;
  std::optional<std::string> paint_error;
  std::optional<std::string> material_notice;
  std::optional<std::map<std::string, std::string>> animations;  // clip id -> animation name
  bool operator==(const LocalExport&) const = default;
};
inline auto record_declaration(const LocalExport*) {
  using namespace declare;
  using R = LocalExport;
  return record<R>("LocalExport", required("key", &R::key), required("model", &R::model),
                   optional_omitted("paint", &R::paint), optional_omitted("paintError", &R::paint_error),
                   optional_omitted("materialNotice", &R::material_notice),
                   optional_omitted("animations", &R::animations));
}

}  // namespace velmora::records
