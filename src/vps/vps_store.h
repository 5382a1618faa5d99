#pragma once
// The published file tree shared by both headless modes: blobs named by their content's SHA-256
// under "v1/blobs/", one manifest per published item, and "export-source.json", which binds an
// output folder to one game archive.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"
#include "records/viewmodel_records.h"

namespace velmora::vps {

// How a published path to a blob starts.
inline constexpr std::string_view blob_prefix = "v1/blobs/";

enum class PublishOutcome { published, skipped };

inline constexpr const char* package_io_prefix = "Ошибка записи или чтения пакета ресурсов: ";
inline constexpr const char* unknown_extension_text = "Неизвестное расширение ресурса";
inline constexpr const char* entry_without_files_text = "В записи отсутствуют файлы ресурсов";
inline constexpr const char* bad_asset_name_text = "Некорректное имя ресурса";
inline constexpr const char* foreign_v1_text = "Выберите папку без существующего каталога v1";
inline constexpr const char* archive_changed_text = "Архив CS2 изменился. Выберите новую папку для выпуска ресурсов";
inline constexpr const char* export_source_file = "export-source.json";
inline constexpr const char* server_status_file = "v1/status.json";

std::string package_io_error(const std::error_code& error);
std::string package_io_error(const std::string& description);

// ".velmora-stage-<pid>-<nanoseconds>": a temporary name next to the target it will replace.
std::string stage_name();

// Removes the stages that killed runs of either mode left anywhere in the published tree, so no
// reader of the tree is ever served one; a live run's stages stay, and no link is followed.
void remove_stale_stages_in_tree(const std::filesystem::path& output);

// The blob name ("<sha256>.<ext>") of the source file, stored under v1/blobs when missing.
Result<std::string> store_blob(const std::filesystem::path& v1, const std::filesystem::path& source);

// Whether "v1/blobs/<name>" is a file whose content hashes to its name ("<sha256>.<ext>").
bool stored_blob_intact(const std::filesystem::path& v1, std::string_view name);

// Checks an existing entry folder: its manifest names files that exist where they must.
Status verify_published_entry(const std::filesystem::path& v1, const std::filesystem::path& entry_folder);

// Records the stamp in a fresh output folder; refuses one bound to another archive.
Status check_export_source(const std::filesystem::path& output, std::uint64_t stamp);

// Writes the status file {"version":1} by which a reader accepts the tree's format; both modes
// write it, so either one alone publishes a tree the program's pages take.
Status write_server_status(const std::filesystem::path& output);

// Stores the item's files and moves its manifest into place as the target entry folder.
Result<PublishOutcome> publish_entry(const std::filesystem::path& cache_folder, const std::filesystem::path& v1,
                                     const std::filesystem::path& staging, const nlohmann::json& result,
                                     const std::filesystem::path& target,
                                     const std::map<std::string, std::string>& files);

// The agent animation library of one archive (path, stamp).
using AgentLibraryLoader =
    std::function<Result<records::AgentClipLibrary>(const std::filesystem::path&, std::uint64_t)>;

// The loader the program uses.
AgentLibraryLoader default_agent_library_loader();

Result<PublishOutcome> export_agent_library(const std::filesystem::path& v1, const std::filesystem::path& archive,
                                            std::uint64_t stamp, const AgentLibraryLoader& load_library);

}  // namespace velmora::vps
