#include "model_export/buffer_reach.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "glb/glb_document.h"

namespace velmora::model_export {
namespace {

using glb::as_index;
using glb::element;
using glb::member;

std::optional<std::uint64_t> component_size(const nlohmann::json& type) {
  switch (as_index(type).value_or(0)) {
    case 5120:
    case 5121:
      return 1;
    case 5122:
    case 5123:
      return 2;
    case 5125:
    case 5126:
      return 4;
    default:
      return std::nullopt;
  }
}

// The rows of each element type; a matrix has as many columns.
constexpr std::pair<std::string_view, std::uint64_t> type_rows[] = {
    {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 2}, {"MAT3", 3}, {"MAT4", 4}};

// The bytes of one element; a matrix's columns each start on four bytes.
std::optional<std::uint64_t> element_size(const nlohmann::json& accessor) {
  const auto component = component_size(member(accessor, "componentType"));
  const auto& type = member(accessor, "type");
  if (!component || !type.is_string()) return std::nullopt;
  const std::string_view name = type.get_ref<const std::string&>();
  for (const auto& [known, rows] : type_rows) {
    if (name != known) continue;
    if (!name.starts_with("MAT")) return rows * *component;
    return rows * ((rows * *component + 3) / 4 * 4);
  }
  return std::nullopt;
}

// A byteOffset or a byteStride may be left out, but is otherwise an index.
bool absent_or_index(const nlohmann::json& value) { return value.is_null() || as_index(value).has_value(); }

// The byteOffset of a view, an accessor or a sparse part; 0 when left out.
std::uint64_t offset_of(const nlohmann::json& value) { return as_index(member(value, "byteOffset")).value_or(0); }

// Whether count elements of size bytes, stride apart from offset, end within length; the sums are
// checked, since a count near 2^64 would wrap them round to a small reach.
bool fits(std::uint64_t offset, std::uint64_t stride, std::uint64_t count, std::uint64_t size, std::uint64_t length) {
  std::uint64_t reach = offset;
  if (count > 0 && (__builtin_mul_overflow(stride, count - 1, &reach) || __builtin_add_overflow(reach, size, &reach) ||
                    __builtin_add_overflow(reach, offset, &reach)))
    return false;
  return reach <= length;
}

// The length of the named view, which reads_inside_buffer has already held to the buffer.
std::optional<std::uint64_t> view_length(const nlohmann::json& views, const nlohmann::json& index) {
  const auto k = as_index(index);
  if (!k || *k >= views.size()) return std::nullopt;
  return as_index(member(element(views, *k), "byteLength"));
}

bool view_inside(const nlohmann::json& view, std::uint64_t buffer_length) {
  const auto length = as_index(member(view, "byteLength"));
  return as_index(member(view, "buffer")) == 0u && length && absent_or_index(member(view, "byteOffset")) &&
         absent_or_index(member(view, "byteStride")) && fits(offset_of(view), 0, 1, *length, buffer_length);
}

// A sparse accessor's indices and values are packed tightly in views of their own.
bool sparse_inside(const nlohmann::json& sparse, const nlohmann::json& views, std::uint64_t size) {
  const auto count = as_index(member(sparse, "count"));
  const auto& indices = member(sparse, "indices");
  const auto& values = member(sparse, "values");
  const auto index_size = component_size(member(indices, "componentType"));
  const auto index_view = view_length(views, member(indices, "bufferView"));
  const auto value_view = view_length(views, member(values, "bufferView"));
  return count && index_size && index_view && value_view && absent_or_index(member(indices, "byteOffset")) &&
         absent_or_index(member(values, "byteOffset")) &&
         fits(offset_of(indices), *index_size, *count, *index_size, *index_view) &&
         fits(offset_of(values), size, *count, size, *value_view);
}

bool accessor_inside(const nlohmann::json& accessor, const nlohmann::json& views) {
  const auto size = element_size(accessor);
  const auto count = as_index(member(accessor, "count"));
  if (!size || !count || !absent_or_index(member(accessor, "byteOffset"))) return false;
  if (const auto& sparse = member(accessor, "sparse"); !sparse.is_null() && !sparse_inside(sparse, views, *size))
    return false;
  // Without a view the elements are zeros.
  const auto& index = member(accessor, "bufferView");
  if (index.is_null()) return true;
  const auto length = view_length(views, index);
  if (!length) return false;
  const auto stride = as_index(member(element(views, *as_index(index)), "byteStride")).value_or(*size);
  return fits(offset_of(accessor), stride, *count, *size, *length);
}

}  // namespace

bool reads_inside_buffer(const nlohmann::json& document, std::uint64_t buffer_length) {
  const auto& views = member(document, "bufferViews");
  const auto& accessors = member(document, "accessors");
  if ((!views.is_null() && !views.is_array()) || (!accessors.is_null() && !accessors.is_array())) return false;
  if (views.is_array())
    for (const auto& view : views)
      if (!view_inside(view, buffer_length)) return false;
  if (accessors.is_array())
    for (const auto& accessor : accessors)
      if (!accessor_inside(accessor, views)) return false;
  return true;
}

}  // namespace velmora::model_export
