#include "records/settings_records.h"

#include <vector>

#include "records/record_io.h"

VELMORA_RECORD_IO(velmora::records::WindowSize);

namespace velmora::records {
namespace {

// The file form of Settings: the record engine knows lists, not sets, so "clear" travels as a
// list and becomes a set on either side.
struct SettingsFile {
  std::uint64_t limit_gb = 0;
  std::vector<std::string> clear;
};
auto record_declaration(const SettingsFile*) {
  using namespace declare;
  using R = SettingsFile;
  return record<R>("Settings", required("limitGb", &R::limit_gb), defaulted("clear", &R::clear));
}

Settings from_file(SettingsFile file) {
  Settings settings;
  settings.limit_gb = file.limit_gb;
  for (auto& name : file.clear) settings.clear.insert(std::move(name));
  return settings;
}

}  // namespace

Result<Settings> read_settings(std::string_view text) {
  auto file = read_text<SettingsFile>(text);
  if (!file) return fail(std::move(file.error()));
  return from_file(std::move(*file));
}

Result<Settings> read_settings_value(const nlohmann::json& value) {
  auto file = read_value<SettingsFile>(value);
  if (!file) return fail(std::move(file.error()));
  return from_file(std::move(*file));
}

std::string write_settings(const Settings& settings) {
  SettingsFile file{settings.limit_gb, {settings.clear.begin(), settings.clear.end()}};
  std::string out;
  detail::write_value(out, file);
  return out;
}

}  // namespace velmora::records
