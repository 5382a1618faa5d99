#pragma once
// The table of IPC commands and their dispatch. Each module binds its own commands (see
// command_binding.h); the program assembles one table from those. Synchronous commands run on
// the thread that delivers the call (the main thread), asynchronous ones as tasks on the
// runtime's workers. Every recognised call is answered exactly once.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/argument_reader.h"
#include "core/command_signature.h"
#include "platform/result.h"
#include "shell/call.h"

namespace velmora::core {

enum class CommandMode { Sync, Async };

// What a successful call answers: a JSON value, raw bytes, or JSON null.
enum class AnswerForm { Json, Raw, Null };

// What a command answers when an exception escapes its body: the prefix, followed by the
// exception's own text when described.
struct FailureText {
  std::string_view prefix;
  bool described = true;
  std::string text(std::string_view description) const {
    std::string out(prefix);
    if (described) out += description;
    return out;
  }
};

struct BoundCommand {
  std::string_view name;
  CommandMode mode = CommandMode::Sync;
  AnswerForm answer = AnswerForm::Json;
  std::vector<std::string_view> arguments;  // the keys it reads, in reading order
  bool blocking = false;                    // the body runs on the blocking pool while its task waits
  std::optional<FailureText> failure;       // without it, an escaped exception names the command
  // Labels of the windows that may send it (the shell's permission list is made from them); empty: any.
  std::vector<std::string_view> windows;
  std::function<Result<shell::Answer>(App& app, const shell::Call& call, const CommandArgs& args)> run;
  SignatureOf signature;  // for the page's generated contract
};

class CommandTable {
 public:
  // A second command of a name already bound is kept out and listed in duplicates().
  void add(BoundCommand command);
  const BoundCommand* find(std::string_view name) const;
  std::span<const BoundCommand> commands() const { return commands_; }
  std::span<const std::string> duplicates() const { return duplicates_; }

 private:
  std::vector<BoundCommand> commands_;
  std::vector<std::string> duplicates_;
};

// Gives back false, leaving the call untouched, when the name is not in the table.
bool dispatch_command(const CommandTable& table, App& app, shell::Call& call);

// Runs one command body and answers with its result; an escaped exception becomes a
// failure naming the command, so a bad request never ends the process.
void answer_guarded(shell::Responder& responder, const std::string& command,
                    const std::function<Result<shell::Answer>()>& body);

}  // namespace velmora::core
