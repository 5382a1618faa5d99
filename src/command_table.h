#pragma once
// The table of the 51 IPC commands and their dispatch: synchronous commands run on the
// thread that delivers the call (the main thread), asynchronous ones as tasks on the
// runtime's workers. Every recognised call is answered exactly once.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app.h"
#include "result.h"
#include "shell/call.h"

namespace velmora {

enum class CommandMode { Sync, Async };

struct CommandInfo {
    std::string_view name;
    CommandMode mode;
};

// Gives back false, leaving the call untouched, when the name is not a command.
bool dispatch_command(App& app, shell::Call& call);

// The shell's IPC handler: dispatches, or answers "Command NAME not found".
void invoke_handler(App& app, shell::Call call);

std::span<const CommandInfo> command_list();

// Runs one command body and answers with its result; an escaped exception becomes a
// failure naming the command, so a bad request never ends the process.
void answer_guarded(shell::Responder& responder, const std::string& command,
                    const std::function<Result<shell::Answer>()>& body);

}  // namespace velmora
