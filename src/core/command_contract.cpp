#include "core/command_contract.h"

#include <algorithm>
#include <vector>

namespace velmora::core {
namespace {

constexpr std::string_view file_start =
    R"(// Generated from the back end's command table and records by tools/command-contract: do not edit.
// `make contract` writes it again.

/** A progress channel as the page passes it: it serialises to {"__velmoraChannel": id}. */
export interface ChannelReference {
  toJSON(): { __velmoraChannel: number };
}

/** The arguments of a command that takes the request body as bytes. */
export interface RawArguments {
  readonly bytes: ArrayBuffer | Uint8Array;
  readonly headers: Record<string, string>;
}

)";

std::string arguments_type(const CommandSignature& signature) {
  if (signature.raw_body) return "RawArguments";
  if (signature.arguments.empty()) return "Record<string, never>";
  std::string out;
  for (const auto& argument : signature.arguments) out += (out.empty() ? "{ " : "; ") + argument;
  return out + " }";
}

}  // namespace

Result<std::string> command_contract_text(std::span<const BoundCommand> commands) {
  std::vector<const BoundCommand*> by_name;
  for (const auto& command : commands) by_name.push_back(&command);
  std::ranges::sort(by_name, {}, &BoundCommand::name);

  records::typescript::Declarations types;
  std::string entries;
  for (const BoundCommand* command : by_name) {
    if (!command->signature) return fail("command `" + std::string(command->name) + "` was not bound with bind<>");
    CommandSignature signature = command->signature(types);
    entries += "  " + records::typescript::quoted(command->name) + ": {\n    args: " + arguments_type(signature) +
               ";\n    answer: " + signature.answer + ";\n  };\n";
  }
  if (!types.clashes().empty()) {
    std::string names;
    for (const auto& name : types.clashes()) names += (names.empty() ? "" : ", ") + name;
    return fail("two different records share the interface name " + names);
  }
  return std::string(file_start) + types.text() + "export interface Commands {\n" + entries + "}\n";
}

}  // namespace velmora::core
