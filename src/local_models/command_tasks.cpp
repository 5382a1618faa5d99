/*
 * Runs each local-model command as a task: the body resolves the models folder, runs its build and
 * writes the record as text. run_task turns any exception escaping the body into a failure worded
 * by that command's row in failure_prefixes, while failures the body returns pass unchanged.
 * local_task_failure_text is the single lookup of those rows, also used to tell a task failure
 * from a cancelled clip build.
 */
#include "local_models/command_tasks.h"

#include <array>
#include <exception>
#include <utility>

#include "local_models/agent.h"
#include "local_models/model_files.h"
#include "local_models/prop_build.h"
#include "local_models/sticker.h"
#include "local_models/viewmodel_build.h"
#include "local_models/weapon_build.h"
#include "records/record_io.h"
#include "records/sticker_records.h"
#include "records/viewmodel_records.h"

namespace velmora::local_models {

namespace {

// One row per command; with_description false means the exception's text is dropped and the fixed
// text is the whole failure.
struct FailurePrefix {
  std::string_view command;
  std::string_view text;
  bool with_description;
};

// An empty prefix means the failure is the exception's text alone.
constexpr std::array<FailurePrefix, 12> failure_prefixes{{
    {"prepare_local_model", "Не удалось подготовить модель: ", true},
    {"prepare_local_viewmodel", "Не удалось подготовить вид от первого лица: ", true},
    {"prepare_local_prop", "Не удалось подготовить предмет: ", true},
    {"prepare_local_agent", "Не удалось подготовить агента: ", true},
    {"prepare_local_agent_clip", "Не удалось подготовить анимацию: ", true},
    {"local_agent_animation_library", "Не удалось открыть библиотеку анимаций: ", true},
    {"read_local_model", "Не удалось прочитать модель: ", true},
    {"set_cs2_folder", "Не удалось проверить папку CS2", false},
    {"choose_cs2_folder", "Не удалось открыть выбор папки", false},
    {"prepare_local_sticker", "", true},
    {"read_local_sticker", "", true},
    {"steam_assets", "", true},
}};

// Runs body; an exception that escapes it is the task's failure, worded by the command's prefix.
template <class Body>
Result<std::string> run_task(std::string_view command, Body&& body) {
  // Declared outside the try so both catch branches feed the same lookup below.
  std::string description;
  try {
    // Only an exception leaves this line without returning; a failure the body returns is answered
    // as is.
    return std::forward<Body>(body)();
  } catch (const std::exception& error) {
    description = error.what();
  } catch (...) {
    description = "unknown failure";
  }
  // Each command passed to run_task in this file has a row, so the lookup gives text and the
  // dereference holds.
  return fail(*local_task_failure_text(command, description));
}

}  // namespace

// Linear scan, first matching row wins; an unknown command gives nothing. For example,
// ("set_cs2_folder", "x") gives "Не удалось проверить папку CS2" without the x.
std::optional<std::string> local_task_failure_text(std::string_view command, std::string_view description) {
  for (const FailurePrefix& prefix : failure_prefixes) {
    if (prefix.command != command) continue;
    std::string text(prefix.text);
    if (prefix.with_description) text += description;
    return text;
  }
  return std::nullopt;
}

Result<std::string> prepare_local_model_command(const records::LocalModelRequest& request) {
  return run_task("prepare_local_model", [&]() -> Result<std::string> {
    auto root = local_models_dir();
    if (!root) return fail(std::move(root.error()));
    auto result = build_local_model(*root, request);
    if (!result) return fail(std::move(result.error()));
    return records::write_text(*result);
  });
}

Result<std::string> prepare_local_viewmodel_command(const records::LocalViewModelRequest& request) {
  return run_task("prepare_local_viewmodel", [&]() -> Result<std::string> {
    auto root = local_models_dir();
    if (!root) return fail(std::move(root.error()));
    auto result = build_local_viewmodel(*root, request);
    if (!result) return fail(std::move(result.error()));
    return records::write_local_viewmodel_response(std::move(*result));
  });
}

Result<std::string> prepare_local_agent_command(const records::LocalAgentRequest& request) {
  return run_task("prepare_local_agent", [&]() -> Result<std::string> {
    auto root = local_models_dir();
    if (!root) return fail(std::move(root.error()));
    auto entry = prepare_local_agent_model(*root, request);
    if (!entry) return fail(std::move(entry.error()));
    // The answer dereferences the entry's animations and agent section, so the agent build must
    // fill both.
    records::AgentExport answer;
    answer.key = std::move(entry->result.key);
    answer.model = std::move(entry->result.model);
    answer.animations = std::move(*entry->result.animations);
    answer.weapon_paint = std::move(entry->result.paint);
    answer.weapon_paint_error = std::move(entry->result.paint_error);
    answer.agent = std::move(*entry->agent);
    return records::write_local_agent_response(std::move(answer));
  });
}

Result<std::string> prepare_local_agent_clip_command(const records::AgentClipRequest& request,
                                                     const SharedCancelFlag& cancel) {
  auto answer = run_task("prepare_local_agent_clip", [&]() -> Result<std::string> {
    auto root = local_models_dir();
    if (!root) return fail(std::move(root.error()));
    // The shared cancel flag is handed to the build so it can see the cancellation while running.
    auto entry = prepare_local_agent_clip_model(*root, request.key, request.clip_id, cancel);
    if (!entry) return fail(std::move(entry.error()));
    return records::write_agent_clip_response({std::move(entry->result.key), std::move(entry->result.model), "clip"});
  });
  // A cancelled request answers so even when its build finished or failed otherwise; a failure of
  // the task itself is told first.
  if (!answer && answer.error().starts_with(*local_task_failure_text("prepare_local_agent_clip", ""))) return answer;
  // Reached by a success or an ordinary build failure; a set flag replaces either with the
  // cancellation text.
  if (cancel->load()) return fail("Загрузка анимации отменена");
  return answer;
}

Result<std::string> local_agent_animation_library_command(const records::AgentLibraryRequest& request) {
  return run_task("local_agent_animation_library", [&] { return local_agent_animation_library_answer(request); });
}

Result<std::string> prepare_local_prop_command(const std::string& prop_id) {
  return run_task("prepare_local_prop", [&]() -> Result<std::string> {
    auto root = local_models_dir();
    if (!root) return fail(std::move(root.error()));
    auto result = build_local_prop(*root, prop_id);
    if (!result) return fail(std::move(result.error()));
    return records::write_text(*result);
  });
}

// The sticker row has an empty prefix, so an escaped exception's text is the whole failure.
Result<std::string> prepare_local_sticker_command(const std::string& sticker_id) {
  return run_task("prepare_local_sticker", [&]() -> Result<std::string> {
    auto material = prepare_local_sticker(sticker_id);
    if (!material) return fail(std::move(material.error()));
    return records::write_sticker_material(*material);
  });
}

// The reads take key and asset directly and do not look up the models folder first.
Result<std::string> read_local_sticker_command(std::string_view key, std::string_view asset) {
  return run_task("read_local_sticker", [&] { return read_local_sticker(key, asset); });
}

Result<std::string> read_local_model_command(std::string_view key, std::string_view asset) {
  return run_task("read_local_model", [&] { return read_local_model(key, asset); });
}

}  // namespace velmora::local_models
