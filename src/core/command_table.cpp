/*
 * Turns an IPC call into a command run and an answer. dispatch_command finds the bound command by
 * name and runs it either in place or as a task on the runtime. run_body checks and parses a JSON
 * body before handing it to the command's run function. answer_guarded turns any escaped exception
 * into a failure, so the responder always gets exactly one answer or failure.
 */
#include "core/command_table.h"

#include <exception>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/byte_array_json.h"
#include "platform/json_text.h"

namespace velmora::core {
namespace {

using Reply = Result<shell::Answer>;

// Deeper documents are refused before parsing, so a hostile page cannot exhaust the stack.
constexpr int max_json_depth = 128;

// The size, NUL and depth checks run before any parse. payload lives on this frame, and
// args.payload points at it only for JSON calls; other kinds reach the command with a null
// payload.
Reply run_body(App& app, const BoundCommand& command, const shell::Call& call) {
  CommandArgs args{command.name, call.kind, nullptr};
  nlohmann::json payload;
  if (call.kind == shell::PayloadKind::Json) {
    const std::string invalid_body = "invalid IPC body for command `" + call.command + "`: ";
    const std::size_t limit = shell::max_json_body_for(call.command);
    // The limit is shown in whole MiB, rounded down: a limit of 10485760 bytes reads "larger than
    // 10 MiB".
    if (call.body.size() > limit) return fail(invalid_body + "larger than " + std::to_string(limit >> 20) + " MiB");
    // The body is the whole body: a NUL would otherwise end the document early.
    if (call.body.find('\0') != std::string::npos) return fail(invalid_body + "NUL byte in the body");
    if (platform::nested_deeper_than(call.body, max_json_depth)) return fail(invalid_body + "nesting too deep");
    if (shell::carries_byte_arrays(call.command)) {
      auto parsed = parse_with_byte_arrays(call.body);
      if (!parsed) return fail(invalid_body + parsed.error());
      payload = std::move(*parsed);
    } else {
      try {
        payload = nlohmann::json::parse(call.body);
      } catch (const nlohmann::json::exception& e) {
        return fail(invalid_body + e.what());
      }
    }
    args.payload = &payload;
  }
  return command.run(app, call, args);
}

void run_command(App& app, const BoundCommand& command, shell::Call call) {
  answer_guarded(call.responder, call.command, [&] { return run_body(app, command, call); });
}

}  // namespace

void answer_guarded(shell::Responder& responder, const std::string& command,
                    const std::function<Result<shell::Answer>()>& body) {
  // This placeholder is always replaced, either by the body's result or by a failure from one of
  // the catches.
  Result<shell::Answer> reply = fail("");
  try {
    reply = body();
  } catch (const std::exception& e) {
    reply = fail("Command " + command + " failed: " + e.what());
  } catch (...) {
    reply = fail("Command " + command + " failed");
  }
  if (reply)
    responder.answer(std::move(*reply));
  else
    responder.failure(std::move(reply.error()));
}

void CommandTable::add(BoundCommand command) {
  // The first binding of a name wins; later ones are only recorded.
  if (find(command.name)) {
    duplicates_.emplace_back(command.name);
    return;
  }
  commands_.push_back(std::move(command));
}

const BoundCommand* CommandTable::find(std::string_view name) const {
  for (const auto& command : commands_)
    if (command.name == name) return &command;
  return nullptr;
}

bool dispatch_command(const CommandTable& table, App& app, shell::Call& call) {
  const BoundCommand* command = table.find(call.command);
  if (!command) return false;
  if (command->mode == CommandMode::Sync) {
    run_command(app, *command, std::move(call));
    return true;
  }
  // The call is moved into a shared_ptr so the task's lambda can be copied. command points into
  // the table's vector, so the table must not change while tasks are pending.
  auto task = std::make_shared<shell::Call>(std::move(call));
  app.runtime.spawn([&app, command, task] { run_command(app, *command, std::move(*task)); });
  return true;
}

}  // namespace velmora::core
