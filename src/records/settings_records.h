#pragma once
// Records of the two settings files in the data folder: "asset-cache-settings.json" and
// "window-size.json".
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/record.h"

namespace velmora::records {

// The asset cache's size limit and the entries its next maintenance pass deletes. "clear" is a
// set: a name read twice is held once.
struct Settings {
  std::uint64_t limit_gb = 0;  // in units of 2^30 bytes
  std::set<std::string> clear;
  bool operator==(const Settings&) const = default;
};

Result<Settings> read_settings(std::string_view text);
Result<Settings> read_settings_value(const nlohmann::json& value);
// {"limitGb":<digits>,"clear":[<names>]}
std::string write_settings(const Settings& settings);

// The main window's last normal size in logical pixels and whether it was maximized.
struct WindowSize {
  double width = 0;
  double height = 0;
  bool maximized = false;
  bool operator==(const WindowSize&) const = default;
};
inline auto record_declaration(const WindowSize*) {
  using namespace declare;
  using R = WindowSize;
  return record<R>("WindowSize", required("width", &R::width), required("height", &R::height),
                   required("maximized", &R::maximized));
}

}  // namespace velmora::records
