/*
 * Holds begun export sessions in a process-wide queue keyed by id, guarded by a lock. A session is
 * queued after it begins, then receives its parts one by one through stage_export_part, each
 * checked and written as "<index>.glb" in the work folder. It is then either taken out for the
 * final steps or dropped. Destroying a handle ends its session and removes its work folder. Header
 * readers and the file-list check validate request input before any of this.
 */
#include "model_export/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "model_export/export_files.h"
#include "model_export/glb_part.h"
#include "platform/json_text.h"
#include "platform/poisonable_lock.h"

#include <nlohmann/json.hpp>

namespace velmora::model_export {

using platform::PoisonableLock;

namespace {

// The map owns the handles, so erasing or replacing one ends that session.
struct Queue {
  PoisonableLock lock;
  std::map<std::string, SessionHandle> sessions;
};

// Never destroyed: no session end runs while other threads may still use the table. The work
// folders of sessions still open at the program's end go through end_open_exports.
Queue& export_queue() {
  static Queue* const queue = new Queue;
  return *queue;
}

bool visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

Status stage_locked(ExportSession& session, std::uint64_t index, std::string_view bytes) {
  // Only cancelled is refused; running and finishing sessions still accept parts.
  if (session.cancel->load() == CancelState::cancelled) return fail(export_cancelled_text);
  if (index >= session.files.size()) return fail(unknown_part_text);
  auto& planned = session.files[index];
  // Each part may be staged once; a repeat is refused.
  if (planned.staged) return fail(already_staged_text);
  if (auto checked = check_export_glb(bytes, planned.animated); !checked) return fail(std::move(checked.error()));
  if (auto written = write_export_file(session.work_dir / (std::to_string(index) + ".glb"), bytes); !written)
    return written;
  // Set only after a successful write, so a failed part can be sent again.
  planned.staged = true;
  return {};
}

}  // namespace

Result<std::optional<std::filesystem::path>> export_blender(records::ExportFormat format,
                                                            const std::function<Result<ExportBlenders>()>& report) {
  if (format != records::ExportFormat::fbx && format != records::ExportFormat::dae)
    return std::optional<std::filesystem::path>();
  auto blenders = report();
  if (!blenders) return fail(std::move(blenders.error()));
  const bool fbx = format == records::ExportFormat::fbx;
  auto& blender = fbx ? blenders->fbx : blenders->dae;
  if (!blender) return fail(fbx ? fbx_tool_missing_text : dae_tool_missing_text);
  return std::move(blender);
}

Status check_export_files(const records::ExportRequest& request) {
  // One to eight files, and at most one combined file.
  if (request.files.empty() || request.files.size() > 8) return fail(invalid_file_list_text);
  std::size_t combined = 0;
  for (const auto& file : request.files) combined += file.combined ? 1 : 0;
  if (combined > 1) return fail(invalid_file_list_text);
  return {};
}

Result<std::string> read_session_header(const std::string* value) {
  if (!value || !visible_ascii_or_tab(*value)) return fail(missing_session_text);
  return *value;
}

Result<std::uint64_t> read_part_header(const std::string* value) {
  // Example: "+42" gives 42; "+", "-1" and " 4" fail.
  if (!value || value->empty() || !visible_ascii_or_tab(*value)) return fail(invalid_part_text);
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fail(invalid_part_text);
  std::uint64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail(invalid_part_text);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check comes before the multiply: "18446744073709551616" fails instead of wrapping.
    if (index > (UINT64_MAX - digit) / 10) return fail(invalid_part_text);
    index = index * 10 + digit;
  }
  return index;
}

Status queue_export_session(SessionHandle session) {
  auto& queue = export_queue();
  PoisonableLock::Guard guard(queue.lock);
  // A session refused here is ended by its handle, which removes its work folder.
  if (guard.poisoned()) return fail(queue_unavailable_text);
  const std::string id = session->id;
  // A session already under this id is replaced, and its destroyed handle ends it.
  queue.sessions[id] = std::move(session);
  return {};
}

Status stage_export_part(const std::string& id, std::uint64_t index, std::string_view bytes) {
  auto& queue = export_queue();
  PoisonableLock::Guard guard(queue.lock);
  if (guard.poisoned()) return fail(queue_unavailable_text);
  auto it = queue.sessions.find(id);
  if (it == queue.sessions.end()) return fail(session_expired_text);
  return stage_locked(*it->second, index, bytes);
}

Result<SessionHandle> take_export_session(const std::string& id) {
  auto& queue = export_queue();
  PoisonableLock::Guard guard(queue.lock);
  if (guard.poisoned()) return fail(queue_unavailable_text);
  auto it = queue.sessions.find(id);
  if (it == queue.sessions.end()) return fail(session_expired_text);
  // The caller now owns the session; later staging with this id gets session_expired_text.
  SessionHandle session = std::move(it->second);
  queue.sessions.erase(it);
  return session;
}

Status drop_export_session(const std::string& id) {
  // Declared outside the block, so the handle is destroyed and the work folder removed after the
  // queue lock is released. An unknown id succeeds.
  SessionHandle session;
  {
    auto& queue = export_queue();
    PoisonableLock::Guard guard(queue.lock);
    if (guard.poisoned()) return fail(queue_unavailable_text);
    auto it = queue.sessions.find(id);
    if (it == queue.sessions.end()) return {};
    session = std::move(it->second);
    queue.sessions.erase(it);
  }
  return {};
}

std::string export_progress_text(std::string_view phase, std::uint64_t done, std::uint64_t total) {
  // The phase is escaped as a JSON string; done and total are plain decimals.
  return "{\"phase\":" + platform::json_text(nlohmann::json(std::string(phase))) + ",\"done\":" + std::to_string(done) +
         ",\"total\":" + std::to_string(total) + "}";
}

}  // namespace velmora::model_export
