/*
 * Runs one component export into an output folder. It parses the section argument, takes an
 * exclusive flock on the resolved folder, checks the export source against the archive stamp, and
 * loads the previous index, the memo and the data tables into a ComponentContext and StageSources.
 * It then runs the chosen stages in a fixed order and ends with a closing publication. The stages
 * share that context. Each publish_components call rewrites the index and the report together
 * through replace_documents, and only the closing call writes the status file and flushes the
 * folders. A failed run leaves its error in the failure file unless another process holds the
 * folder.
 */
#include "vps/vps_components.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "data_tables/embedded.h"
#include "data_tables/item_tables.h"
#include "data_tables/paint_kits.h"
#include "local_models/decompiler_choice.h"
#include "model_cache/model_cache.h"
#include "platform/json_text.h"
#include "platform/unique_fd.h"
#include "records/json.h"
#include "records/json_atomic.h"
#include "steam/steam.h"
#include "vps/vps_component_stages.h"
#include "vps/vps_documents.h"

namespace velmora::vps {

using local_models::prepare_decompiler;
using model_cache::archive_stamp;
using model_cache::read_file_limited;
using model_cache::stamp_hex;
using records::write_json_atomic;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;

namespace fs = std::filesystem;

namespace {

// The names parse_section accepts. "all" makes run_stages enter every block, and "props" and
// "pets" share one stage.
constexpr std::array<std::string_view, 8> section_names = {"all",    "models", "paints", "viewmodels",
                                                           "agents", "props",  "pets",   "animations"};

// Decimal digits after at most one "+", fitting 64 bits.
std::optional<std::uint64_t> read_count(std::string_view text) {
  // At most one sign is dropped, so "+3" gives 3, while "+" alone leaves an empty text and "++3"
  // fails at the second '+'.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // This rejects the digit when value * 10 + digit would pass UINT64_MAX. Example: after
    // 1844674407370955161 the digit 5 still fits, since (UINT64_MAX - 5) / 10 equals that value,
    // but the digit 6 does not fit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Loads the item index lazily for the stages of one run_stages call. With "all", the agents and
// props stages then share one load.
struct StageRun {
  ComponentContext& context;
  const StageSources& sources;
  std::optional<data_tables::ItemIndex> items;

  // The first call loads the index. A failed load leaves items empty, so a later call tries again.
  // The pointer stays valid as long as this StageRun does.
  Result<const data_tables::ItemIndex*> item_index() {
    if (!items) {
      auto loaded = data_tables::load_item_index();
      if (!loaded) return fail(std::move(loaded.error()));
      items = std::move(*loaded);
    }
    return &*items;
  }
};

// Stages run in this order, and the first failure returns at once, so the stages after it do not
// run. Example: with "all", a failing paints stage means no viewmodels, agents, props or
// animations. The closing publication is also skipped.
Status run_stages(ComponentContext& context, const StageSources& sources, const SectionChoice& choice) {
  StageRun run{context, sources, std::nullopt};
  const std::string& name = choice.name;
  const bool all = name == "all";
  if (all || name == "models") {
    if (auto done = run_models_stage(context, sources); !done) return done;
    if (auto done = run_gloves_stage(context, sources); !done) return done;
  }
  if (all || name == "paints")
    if (auto done = run_paints_stage(context, sources, choice.part, choice.parts); !done) return done;
  if (all || name == "viewmodels")
    if (auto done = run_viewmodels_stage(context, sources); !done) return done;
  if (all || name == "agents") {
    auto items = run.item_index();
    if (!items) return fail(std::move(items.error()));
    if (auto done = run_agents_stage(context, **items); !done) return done;
    if (auto done = run_agent_presets_stage(context); !done) return done;
  }
  if (all || name == "props" || name == "pets") {
    auto items = run.item_index();
    if (!items) return fail(std::move(items.error()));
    // For "all" and for "props" the flag is false. It is true only when the section is exactly
    // "pets".
    if (auto done = run_props_stage(context, **items, name == "pets"); !done) return done;
  }
  if (all || name == "animations")
    if (auto done = run_animations_stage(context, sources); !done) return done;
  return {};
}

}  // namespace

// Splits on every colon, so "models" gives one field and "paints:1:4" gives three (part 1 of 4).
// "a:b" and "a:1:2:3" fail on the field count. An empty argument gives one empty field, which then
// fails as an unknown name.
Result<SectionChoice> parse_section(std::string_view argument) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = argument.find(':', start);
    fields.push_back(argument.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  SectionChoice choice;
  if (fields.size() != 1 && fields.size() != 3) return fail("Некорректный раздел экспорта");
  if (fields.size() == 3) {
    const auto part = read_count(fields[1]);
    if (!part) return fail("Некорректный номер части экспорта");
    const auto parts = read_count(fields[2]);
    if (!parts) return fail("Некорректное число частей экспорта");
    // parts must lie from 1 to 16, and part must be below parts. Example: "paints:4:4" and
    // "paints:0:17" both fail. Because this runs before the name lookup, "bogus:5:4" reports the
    // range and not the name.
    if (*parts < 1 || *parts > 16 || *part >= *parts) return fail("Некорректная часть экспорта");
    choice.part = *part;
    choice.parts = *parts;
  }
  if (std::find(section_names.begin(), section_names.end(), fields[0]) == section_names.end())
    return fail("Неизвестный раздел экспорта");
  choice.name = std::string(fields[0]);
  return choice;
}

std::string component_prepare_error(const std::error_code& error) { return component_prepare_prefix + error.message(); }

// A memo that does not parse, or that parses to something other than an object, gives an empty
// memo instead of stopping the run.
nlohmann::json read_component_memo(std::string_view text) {
  auto value = records::parse_json(text);
  if (!value || !value->is_object()) return nlohmann::json::object();
  return std::move(*value);
}

// Both texts are built before anything is written. An index over the limit therefore returns
// before replace_documents, and the files already on disk stay as they were.
Status publish_components(ComponentContext& context, bool closing) {
  // Only non-closing calls count. The closing call republishes the same count.
  if (!closing) ++context.report.completed;
  std::string index;
  records::write_components_manifest(index, context.index);
  // Readers refuse a larger index; the last one that fits stays published.
  if (index.size() > components_index_limit) return fail(index_too_large_text);
  std::string report;
  records::write_components_report(report, context.report);
  const DocumentWrite documents[] = {{context.output / components_index_path, index},
                                     {context.output / components_report_file, report}};
  if (auto written = replace_documents(documents); !written) return written;
  // The renames of the run reach the disk with the flush of the next documents; after the last
  // ones the folders are flushed themselves. The status file comes with the closing publication,
  // so a reader accepts the tree once it holds a whole run's index.
  if (closing) {
    // The status file is written before the flush, so the flush below also covers its rename.
    if (auto status = write_server_status(context.output); !status) return status;
    std::vector<fs::path> folders = {context.output / "v2", context.output, context.output / "v1"};
    std::error_code error;
    // The blobs folder is flushed only when it exists. An error while checking it counts as
    // absent.
    if (fs::is_directory(context.output / "v1" / "blobs", error)) folders.push_back(context.output / "v1" / "blobs");
    if (auto flushed = flush_folders(folders); !flushed) return flushed;
  }
  std::printf("Published %llu components, %zu errors\n", static_cast<unsigned long long>(context.report.completed),
              context.report.errors.size());
  std::fflush(stdout);
  return {};
}

Status write_component_failure(const fs::path& output_dir, const std::string& text) {
  // The text may carry a path in the system's bytes; the atomic writer refuses text that is
  // not UTF-8, and the failure must still reach its file, so such bytes become U+FFFD first.
  const std::string readable = nlohmann::json::parse(platform::json_text(nlohmann::json(text))).get<std::string>();
  return write_json_atomic(output_dir / components_failure_file, nlohmann::json{{"error", readable}});
}

namespace {

// Holds the output folder for this process; the lock ends with the descriptor. Two runs on one
// folder would rewrite each other's index and empty each other's work folder.
Status hold_output_folder(const fs::path& output, platform::UniqueFd& lock, bool& held_elsewhere) {
  // O_DIRECTORY makes the open fail on anything that is not a directory. LOCK_NB makes a held lock
  // fail at once instead of waiting.
  platform::UniqueFd opened(::open(output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) return fail(component_prepare_error(std::error_code(errno, std::system_category())));
  if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0) {
    // held_elsewhere becomes true only for EWOULDBLOCK, which is how flock reports a lock another
    // descriptor holds. Any other error is reported as a preparation failure.
    held_elsewhere = errno == EWOULDBLOCK;
    if (held_elsewhere) return fail(component_lock_text);
    return fail(component_prepare_error(std::error_code(errno, std::system_category())));
  }
  // lock takes the descriptor only on success. After a failure the caller's lock keeps what it
  // held before.
  lock = std::move(opened);
  return {};
}

// The previous index, read whole; a damaged one stops the run, since publishing over it would
// forget every component it names.
Result<records::PublishedComponents> read_previous_index(const fs::path& output) {
  // symlink_status does not follow a link at the index path. A missing index starts an empty one,
  // as on a folder's first run.
  const fs::path previous = output / components_index_path;
  std::error_code error;
  const auto status = fs::symlink_status(previous, error);
  if (status.type() == fs::file_type::not_found) return records::PublishedComponents{};
  if (error) return fail(component_prepare_error(error));
  // The read allows up to four times the publication limit, that is 33'554'432 bytes.
  auto text = read_file_limited(previous, components_index_limit * 4);
  if (!text) return fail(component_prepare_prefix + text.error());
  auto index = records::read_components_manifest_text(*text);
  if (!index) return fail(damaged_index_text(previous, index.error()));
  return index;
}

Result<std::size_t> run_held(const fs::path& output_argument, std::string_view section, platform::UniqueFd& lock,
                             bool& held_elsewhere) {
  // The section is parsed before any folder is created, so a bad argument leaves the disk
  // untouched.
  auto choice = parse_section(section);
  if (!choice) return fail(std::move(choice.error()));
  std::error_code error;
  fs::create_directories(output_argument, error);
  if (error) return fail(component_prepare_error(error));
  // canonical needs the folder to exist, hence the creation above. The lock and every later path
  // use this resolved folder.
  const fs::path output = fs::canonical(output_argument, error);
  if (error) return fail(component_prepare_error(error));
  if (auto held = hold_output_folder(output, lock, held_elsewhere); !held) return fail(std::move(held.error()));

  // The stamp is checked against the output only after the lock is held. Stale stages are removed
  // only under the lock.
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  if (!stamp) return fail(std::move(stamp.error()));
  if (auto checked = check_export_source(output, stamp->stamp); !checked) return fail(std::move(checked.error()));
  remove_stale_stages_in_tree(output);

  ComponentContext context;
  context.output = output;
  context.work = output / ".component-work";
  context.archive = stamp->archive;
  context.stamp = stamp->stamp;
  auto index = read_previous_index(output);
  if (!index) return fail(std::move(index.error()));
  context.index = std::move(*index);
  // These fields are overwritten on the loaded index, so entries kept from the previous run are
  // published again under this run's revision.
  context.index.version = 2;
  context.index.revision = stamp_hex(stamp->stamp);
  fs::create_directories(context.work, error);
  if (error) return fail(component_prepare_error(error));
  auto exporter = prepare_decompiler(output / ".exporter");
  if (!exporter) return fail(std::move(exporter.error()));
  context.exporter = *exporter;
  const fs::path memo = output / component_memo_file;
  // When the memo is absent, or its status cannot be read, context.memo keeps its empty object.
  // The memo is read up to 1 GiB.
  if (fs::exists(fs::symlink_status(memo, error))) {
    auto text = read_file_limited(memo, 1ULL << 30);
    if (!text) return fail(component_prepare_prefix + text.error());
    context.memo.entries = read_component_memo(*text);
  }

  StageSources sources;
  auto kits = data_tables::load_published_paint_kits();
  if (!kits) return fail(std::move(kits.error()));
  sources.paint_kits = std::move(*kits);
  auto models = data_tables::load_model_index();
  if (!models) return fail(std::move(models.error()));
  sources.models = std::move(*models);
  // The order is required: the catalog is built from the model index and two embedded tables, and
  // the variants need both the catalog and the paint kits.
  auto catalog = build_catalog_index(sources.models, data_tables::table_text(data_tables::Table::catalog),
                                     data_tables::table_text(data_tables::Table::local_props));
  if (!catalog) return fail(std::move(catalog.error()));
  sources.catalog = std::move(*catalog);
  sources.variants = build_model_variants(sources.catalog, sources.paint_kits);

  if (auto done = run_stages(context, sources, *choice); !done) return fail(std::move(done.error()));
  // This is reached only when every chosen stage succeeded.
  if (auto closed = publish_components(context, true); !closed) return fail(std::move(closed.error()));
  // The folder now holds what this run published; a failure an earlier run recorded no longer
  // describes it.
  fs::remove(output / components_failure_file, error);
  // Failed components do not fail the run. They only raise this count.
  return context.report.errors.size();
}

}  // namespace

std::string damaged_index_text(const fs::path& index_file, const std::string& reason) {
  return "Индекс компонентов повреждён: " + index_file.string() + " (" + reason +
         "). Восстановите файл из резервной копии или удалите его и запустите экспорт раздела all, чтобы собрать "
         "индекс заново";
}

// lock and held_elsewhere live here so the folder stays locked while the failure file is written.
Result<std::size_t> run_component_export(const fs::path& output_argument, std::string_view section) {
  platform::UniqueFd lock;
  bool held_elsewhere = false;
  auto counted = run_held(output_argument, section, lock, held_elsewhere);
  // A run that another process blocks returns without writing, so it does not touch that process's
  // failure file.
  if (counted || held_elsewhere) return counted;
  // A run that stopped before it held the folder still must not write into a folder that another
  // run holds; a folder that does not exist yet belongs to nobody.
  std::error_code error;
  // When run_held stopped before it took the lock, the lock is tried here. If another run holds
  // it, nothing is written. Any other locking error still writes the failure file.
  if (!lock.valid() && fs::is_directory(output_argument, error) &&
      !hold_output_folder(output_argument, lock, held_elsewhere) && held_elsewhere)
    return counted;
  (void)write_component_failure(output_argument, counted.error());  // the run already failed
  return counted;
}

}  // namespace velmora::vps
