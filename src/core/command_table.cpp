#include "core/command_table.h"

#include <exception>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using Reply = Result<shell::Answer>;

// Deeper documents are refused before parsing, so a hostile page cannot exhaust the stack.
constexpr int max_json_depth = 128;

bool too_deep(const std::string& text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_json_depth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Reply run_body(App& app, const BoundCommand& command, const shell::Call& call) {
  CommandArgs args{command.name, call.kind, nullptr};
  nlohmann::json payload;
  if (call.kind == shell::PayloadKind::Json) {
    if (too_deep(call.body)) return fail("invalid IPC body for command `" + call.command + "`: nesting too deep");
    try {
      payload = nlohmann::json::parse(call.body);
    } catch (const nlohmann::json::exception& e) {
      return fail("invalid IPC body for command `" + call.command + "`: " + e.what());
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
  auto task = std::make_shared<shell::Call>(std::move(call));
  app.runtime.spawn([&app, command, task] { run_command(app, *command, std::move(*task)); });
  return true;
}

}  // namespace velmora
