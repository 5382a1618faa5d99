#pragma once
// A bound command as the page sees it in the generated contract: its argument keys with their
// TypeScript types, and the TypeScript type of its answer (see core/command_contract.h).
#include <functional>
#include <string>
#include <vector>

namespace velmora::records::typescript {
class Declarations;
}

namespace velmora::core {

struct CommandSignature {
  std::vector<std::string> arguments;  // in reading order, e.g. "path?: string | null"
  bool raw_body = false;               // takes the request body as bytes
  std::string answer;
};

// Renders one command's signature; the records it names are collected in the declarations.
using SignatureOf = std::function<CommandSignature(records::typescript::Declarations&)>;

}  // namespace velmora::core
