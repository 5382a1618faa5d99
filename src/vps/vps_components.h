#pragma once
// The component export: every component the asset server publishes, built from the game
// installation stage by stage into the blob store, with the components index "v2/components.json"
// and the run's report republished after every component.
#include <cstdint>
#include <filesystem>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "local_models/exporter.h"
#include "platform/result.h"
#include "records/published_components.h"
#include "vps/vps_store.h"

namespace velmora::vps {

inline constexpr const char* component_prepare_prefix = "Не удалось подготовить компоненты каталога: ";
inline constexpr const char* component_lock_text = "Другой экспорт компонентов уже работает с этой папкой";
inline constexpr const char* index_too_large_text = "Индекс компонентов превышает 8 МиБ";
inline constexpr std::size_t components_index_limit = 8'388'608;
inline constexpr const char* components_index_path = "v2/components.json";
inline constexpr const char* components_report_file = "components-report.json";
inline constexpr const char* component_memo_file = "component-memo.json";
inline constexpr const char* components_failure_file = "components-failure.json";

struct SectionChoice {
  std::string name;
  std::uint64_t part = 0;
  std::uint64_t parts = 1;
  bool operator==(const SectionChoice&) const = default;
};

// "name" or "name:part:parts"; the range is checked before the name.
Result<SectionChoice> parse_section(std::string_view argument);

// Build key -> value of finished builds, kept in "component-memo.json".
struct ComponentMemo {
  nlohmann::json entries = nlohmann::json::object();
  mutable std::shared_mutex guard;
};

struct ComponentContext {
  std::filesystem::path output;
  std::filesystem::path work;
  local_models::Decompiler exporter;
  std::filesystem::path archive;
  std::uint64_t stamp = 0;
  records::PublishedComponents index;
  records::ComponentsReport report;
  ComponentMemo memo;
  // Blob path -> whether it hashes to its name; each blob is read once per run.
  std::map<std::string, bool> checked_blobs;
  AgentLibraryLoader load_library = default_agent_library_loader();
};

std::string component_prepare_error(const std::error_code& error);

// Writes the index and the report and prints the progress line; every call but the closing one
// counts one attempted component, and the closing one also writes the server's status file.
Status publish_components(ComponentContext& context, bool closing);

// The memo file's text: an object, else an empty memo.
nlohmann::json read_component_memo(std::string_view text);

// The text that stops a run over an index file that does not read.
std::string damaged_index_text(const std::filesystem::path& index_file, const std::string& reason);

// Writes {"error": text} as the failure file of a component export.
Status write_component_failure(const std::filesystem::path& output_dir, const std::string& text);

// The whole run; the number of failed components, or the error that ended it. A run that ends
// with an error records it in the failure file unless another run holds the folder; a run that
// completes removes the failure file an earlier run left.
Result<std::size_t> run_component_export(const std::filesystem::path& output, std::string_view section);

}  // namespace velmora::vps
