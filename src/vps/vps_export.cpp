/*
 * Runs an export plan. It reads the plan file, checks the archive stamp against the output, and
 * gives each entry a key that names its folder under v1. An entry whose folder exists is verified
 * and skipped. Otherwise it is built into the model cache and published from a staging folder next
 * to its target. record_outcome tallies every entry in the PlanRun's report. A failing entry does
 * not stop later ones, while a failing setup step ends the run. The server status is written after
 * the last entry.
 */
#include "vps/vps_export.h"

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "local_models/agent.h"
#include "local_models/agent_clip.h"
#include "local_models/prop_build.h"
#include "local_models/viewmodel_build.h"
#include "local_models/weapon_build.h"
#include "model_cache/model_cache.h"
#include "platform/data_dir.h"
#include "platform/json_text.h"
#include "platform/unicode.h"
#include "records/record_io.h"
#include "records/value_helpers.h"
#include "records/viewmodel_records.h"
#include "steam/steam.h"

namespace velmora::vps {

using local_models::build_local_model;
using local_models::build_local_prop;
using local_models::build_local_viewmodel;
using local_models::prepare_local_agent_clip_model;
using local_models::prepare_local_agent_model;
using model_cache::archive_stamp;
using model_cache::cache_key_dir;
using model_cache::load_cache_entry;
using model_cache::read_file_limited;
using platform::plan_export_cache_root;
using records::model_result_to_json;
using records::viewmodel_result_to_json;
using steam::find_cs2_archive;
using steam::saved_cs2_archive_path;

namespace fs = std::filesystem;

namespace {

// A plan file is read only up to 1 GiB.
constexpr std::uint64_t plan_file_limit = 1ULL << 30;

// An absent index becomes "0", so an absent paint index and paint index 0 give the same key.
std::string number(std::optional<std::uint32_t> value) { return std::to_string(value.value_or(0)); }

// The folder of an item that is already there: verified, never built again.
std::optional<Result<PublishOutcome>> existing_entry(const PlanRun& run, const fs::path& target) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(target, error))) return std::nullopt;
  if (auto verified = verify_published_entry(run.v1, target); !verified) return fail(std::move(verified.error()));
  return PublishOutcome::skipped;
}

// Steps after the build: the result's own errors, its cache entry, and the publication.
Result<PublishOutcome> publish_built(const PlanRun& run, const fs::path& target, const nlohmann::json& result) {
  // A build can succeed and still carry one of these errors as a string. The first one found fails
  // the entry before anything is published.
  for (const char* member : {"paintError", "weaponPaintError", "glovePaintError"}) {
    const auto found = result.find(member);
    if (found != result.end() && found->is_string()) return fail(found->get<std::string>());
  }
  const auto key = result.find("key");
  if (key == result.end() || !key->is_string()) return fail(missing_key_text);
  auto folder = cache_key_dir(run.cache_root, key->get_ref<const std::string&>());
  if (!folder) return fail(package_io_error(folder.error()));
  auto entry = load_cache_entry(*folder, key->get_ref<const std::string&>());
  if (!entry) return fail(package_io_error(entry.error()));
  const fs::path parent = target.parent_path();
  // Example: a target with an empty parent, or one ending in a separator, has nothing to publish
  // into.
  if (parent.empty() || target.filename().empty()) return fail(no_parent_text);
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return fail(package_io_error(error));
  const fs::path staging = parent / stage_name();
  // When create_directory returns false without an error, the name already existed, which is
  // reported as file_exists.
  if (!fs::create_directory(staging, error))
    return fail(package_io_error(error ? error : std::make_error_code(std::errc::file_exists)));
  auto outcome = publish_entry(*folder, run.v1, staging, result, target, entry->files);
  fs::remove_all(staging, error);  // whatever happened; a leftover is only an unused name
  return outcome;
}

using Build = std::function<Result<nlohmann::json>()>;

// build runs only when the target folder does not exist yet.
Result<PublishOutcome> export_item(const PlanRun& run, const std::string& entry_key, const Build& build) {
  const fs::path target = run.v1 / entry_key;
  if (auto existing = existing_entry(run, target)) return std::move(*existing);
  auto result = build();
  if (!result) return fail(std::move(result.error()));
  return publish_built(run, target, *result);
}

Result<nlohmann::json> build_agent_json(const PlanRun& run, const records::LocalAgentRequest& request) {
  auto entry = prepare_local_agent_model(run.cache_root, request);
  if (!entry) return fail(std::move(entry.error()));
  records::AgentExport answer;
  answer.key = std::move(entry->result.key);
  answer.model = std::move(entry->result.model);
  // An agent without animations is written with an empty map.
  answer.animations = std::move(entry->result.animations).value_or(std::map<std::string, std::string>{});
  answer.weapon_paint = std::move(entry->result.paint);
  answer.weapon_paint_error = std::move(entry->result.paint_error);
  if (entry->agent) answer.agent = std::move(*entry->agent);
  return records::write_agent_result(answer);
}

}  // namespace

AgentClipBuild default_agent_clip_build() {
  return [](const fs::path& root, const std::string& agent_key, const std::string& clip_id) -> Result<nlohmann::json> {
    // Nothing cancels a publication's clip: the flag is never raised.
    auto entry = prepare_local_agent_clip_model(root, agent_key, clip_id, std::make_shared<std::atomic<bool>>(false));
    if (!entry) return fail(std::move(entry.error()));
    return records::write_agent_clip_result({std::move(entry->result.key), std::move(entry->result.model), "clip"});
  };
}

// A leading byte order mark is dropped before the plan is read. Read errors carry
// plan_read_prefix.
Result<Plan> read_plan(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto plan = records::read_text<Plan>(text);
  if (!plan) return fail(plan_read_prefix + plan.error());
  return plan;
}

// An id is 1 to 128 ASCII letters, digits, '-' or '_'. An id that passes therefore holds no '/' or
// '.' to carry into its entry key.
bool is_resource_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// Example: prop "ct_1" with weapon 7, paint 44 and no glove gives "ct_1-7-44-0-0". When a
// definition index is 0, its paint field is forced to "0", so a stray paint index does not change
// the key.
std::string agent_id(const records::LocalAgentRequest& request) {
  const std::uint32_t weapon = request.weapon_definition_index.value_or(0);
  const std::uint32_t glove = request.glove_definition_index.value_or(0);
  return request.prop_id + "-" + std::to_string(weapon) + "-" +
         (weapon == 0 ? std::string("0") : number(request.weapon_paint_index)) + "-" + std::to_string(glove) + "-" +
         (glove == 0 ? std::string("0") : number(request.glove_paint_index));
}

// Example: a model with definition 7 and paint 44 gives "model/7-44". A viewmodel adds the glove's
// definition and paint the same way agent_id does. Every alternative not listed gives the single
// key "agent-library".
std::string plan_entry_key(const records::PlanExportRequest& request) {
  using R = records::PlanExportRequest;
  return std::visit(
      [](const auto& entry) -> std::string {
        using T = std::decay_t<decltype(entry)>;
        if constexpr (std::is_same_v<T, R::Model>) {
          return "model/" + std::to_string(entry.request.definition_index) + "-" + number(entry.request.paint_index);
        } else if constexpr (std::is_same_v<T, R::Prop>) {
          return "prop/" + entry.prop_id;
        } else if constexpr (std::is_same_v<T, R::Viewmodel>) {
          const auto& r = entry.request;
          const std::uint32_t glove = r.glove_definition_index.value_or(0);
          return "viewmodel/" + std::to_string(r.definition_index) + "-" + number(r.paint_index) + "-" +
                 std::to_string(glove) + "-" + (glove == 0 ? std::string("0") : number(r.glove_paint_index));
        } else if constexpr (std::is_same_v<T, R::Agent>) {
          return "agent/" + agent_id(entry.request);
        } else {
          return "agent-library";
        }
      },
      request.entry);
}

Result<PublishOutcome> export_model_entry(const PlanRun& run, const records::LocalModelRequest& request,
                                          const std::string& entry_key) {
  return export_item(run, entry_key, [&]() -> Result<nlohmann::json> {
    auto built = build_local_model(run.cache_root, request);
    if (!built) return fail(std::move(built.error()));
    return model_result_to_json(std::move(*built));
  });
}

Result<PublishOutcome> export_viewmodel_entry(const PlanRun& run, const records::LocalViewModelRequest& request,
                                              const std::string& entry_key) {
  return export_item(run, entry_key, [&]() -> Result<nlohmann::json> {
    auto built = build_local_viewmodel(run.cache_root, request);
    if (!built) return fail(std::move(built.error()));
    return viewmodel_result_to_json(std::move(*built));
  });
}

Result<PublishOutcome> export_prop_entry(const PlanRun& run, const std::string& prop_id, const std::string& entry_key) {
  return export_item(run, entry_key, [&]() -> Result<nlohmann::json> {
    auto built = build_local_prop(run.cache_root, prop_id);
    if (!built) return fail(std::move(built.error()));
    return model_result_to_json(std::move(*built));
  });
}

Result<PublishOutcome> export_agent_entry(const PlanRun& run, const records::LocalAgentRequest& request,
                                          const std::string& entry_key) {
  return export_item(run, entry_key, [&] { return build_agent_json(run, request); });
}

// Every outcome that is not an error and not published counts as skipped.
void record_outcome(ExportReport& report, const std::string& entry_key, const Result<PublishOutcome>& outcome) {
  if (!outcome)
    report.errors.push_back({entry_key, outcome.error()});
  else if (*outcome == PublishOutcome::published)
    ++report.published;
  else
    ++report.skipped;
}

void export_agent_with_clips(PlanRun& run, const records::LocalAgentRequest& request, std::vector<std::string> clip_ids,
                             bool all_clips) {
  const std::string id = agent_id(request);
  const std::string agent_key = "agent/" + id;
  // Built on every run: its cache key names the source of the clips.
  auto agent = build_agent_json(run, request);
  if (!agent) return record_outcome(run.report, agent_key, fail(std::move(agent.error())));
  const fs::path target = run.v1 / agent_key;
  // The agent is published unless its folder exists. If that fails, the function returns before
  // the library and the clips.
  auto outcome = [&]() -> Result<PublishOutcome> {
    if (auto existing = existing_entry(run, target)) return std::move(*existing);
    return publish_built(run, target, *agent);
  }();
  record_outcome(run.report, agent_key, outcome);
  if (!outcome) return;
  // This runs once for each agent with clips, each time under the same "agent-library" key.
  record_outcome(run.report, "agent-library", export_agent_library(run.v1, run.archive, run.stamp, run.load_library));
  if (all_clips) {
    auto library = run.load_library(run.archive, run.stamp);
    // A library that fails to load is recorded under "agent-clip/<id>" and ends the agent's clips.
    // The requested ids are dropped with it.
    if (!library) return record_outcome(run.report, "agent-clip/" + id, fail(std::move(library.error())));
    for (const auto& clip : library->clips) clip_ids.push_back(clip.id);
  }
  // Sorting and removing duplicates builds an id that appears both in the request and in the
  // library only once.
  std::sort(clip_ids.begin(), clip_ids.end());
  clip_ids.erase(std::unique(clip_ids.begin(), clip_ids.end()), clip_ids.end());
  const auto key = agent->find("key");
  if (key == agent->end() || !key->is_string()) return;
  const std::string agent_cache_key = key->get<std::string>();
  for (const auto& clip_id : clip_ids) {
    const std::string entry_key = "agent-clip/" + id + "/" + clip_id;
    // A bad id is recorded under its own entry key, and the remaining clips still run.
    if (!is_resource_id(clip_id)) {
      record_outcome(run.report, entry_key, fail(bad_resource_id_text));
      continue;
    }
    // The clip is built from the agent's cache key, not from its entry key.
    record_outcome(run.report, entry_key, export_item(run, entry_key, [&] {
                     return run.build_clip(run.cache_root, agent_cache_key, clip_id);
                   }));
  }
}

Result<ExportReport> run_export_plan(const fs::path& plan_path, const fs::path& output) {
  std::error_code error;
  fs::create_directories(output, error);
  if (error) return fail(package_io_error(error));
  auto text = read_file_limited(plan_path, plan_file_limit);
  if (!text) return fail(package_io_error(text.error()));
  auto plan = read_plan(*text);
  if (!plan) return fail(std::move(plan.error()));
  // A plan that parses but lists no entries is an error, not an empty report.
  if (plan->entries.empty()) return fail(empty_plan_text);
  auto stamp = archive_stamp(saved_cs2_archive_path, find_cs2_archive);
  if (!stamp) return fail(std::move(stamp.error()));
  if (auto checked = check_export_source(output, stamp->stamp); !checked) return fail(std::move(checked.error()));
  remove_stale_stages_in_tree(output);
  auto root = plan_export_cache_root();
  if (!root) return fail(std::move(root.error()));
  PlanRun run;
  run.output = output;
  run.v1 = output / "v1";
  run.cache_root = *root;
  run.archive = stamp->archive;
  run.stamp = stamp->stamp;
  fs::create_directories(run.v1, error);
  if (error) return fail(package_io_error(error));

  using R = records::PlanExportRequest;
  for (const auto& request : plan->entries) {
    const std::string entry_key = plan_entry_key(request);
    std::visit(
        [&](const auto& entry) {
          using T = std::decay_t<decltype(entry)>;
          if constexpr (std::is_same_v<T, R::Model>) {
            record_outcome(run.report, entry_key, export_model_entry(run, entry.request, entry_key));
          } else if constexpr (std::is_same_v<T, R::Viewmodel>) {
            record_outcome(run.report, entry_key, export_viewmodel_entry(run, entry.request, entry_key));
          } else if constexpr (std::is_same_v<T, R::Prop>) {
            // Prop and agent ids are checked before any build, because they become part of the
            // entry key.
            if (!is_resource_id(entry.prop_id))
              return record_outcome(run.report, entry_key, fail(bad_resource_id_text));
            record_outcome(run.report, entry_key, export_prop_entry(run, entry.prop_id, entry_key));
          } else if constexpr (std::is_same_v<T, R::Agent>) {
            if (!is_resource_id(entry.request.prop_id))
              return record_outcome(run.report, entry_key, fail(bad_resource_id_text));
            // An agent with no clip ids and without all_clips takes the plain item path, so it is
            // skipped when its folder exists. Clip requests send it through
            // export_agent_with_clips, which builds it every time.
            if (entry.clip_ids.empty() && !entry.all_clips)
              record_outcome(run.report, entry_key, export_agent_entry(run, entry.request, entry_key));
            else
              export_agent_with_clips(run, entry.request, entry.clip_ids, entry.all_clips);
          } else {
            record_outcome(run.report, entry_key,
                           export_agent_library(run.v1, run.archive, run.stamp, run.load_library));
          }
        },
        request.entry);
  }
  // The status is written after every entry, even after failed ones. An error here replaces the
  // whole report with that error.
  if (auto written = write_server_status(run.output); !written) return fail(std::move(written.error()));
  return std::move(run.report);
}

// The report is taken by value, so the caller's texts stay as they were. Only texts that are not
// valid UTF-8 go through the JSON round trip, and the others are left unchanged.
std::string write_export_report(ExportReport report) {
  // A text may carry a path in the system's bytes, which the record writer refuses.
  for (auto& item : report.errors)
    if (!platform::is_valid_utf8(item.error))
      item.error = nlohmann::json::parse(platform::json_text(nlohmann::json(item.error))).get<std::string>();
  return *records::write_text(report);
}

}  // namespace velmora::vps
