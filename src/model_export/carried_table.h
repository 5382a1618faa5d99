#pragma once
// The table of embedded files; its definition is generated at build time from the carried list.
#include <span>
#include <string_view>

namespace velmora::model_export {

struct CarriedFile {
  std::string_view name;
  const char* begin;
  const char* end;
};

std::span<const CarriedFile> carried_files();

}  // namespace velmora::model_export
