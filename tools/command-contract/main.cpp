// velmora-command-contract OUTPUT
// velmora-command-contract --check CHECKED OUTPUT
//
// Writes the page's typed command contract (the TypeScript declarations of every command of the
// program's command table and of the records they read and answer) to OUTPUT. With --check it also
// compares OUTPUT with the checked-in CHECKED and exits 1, saying how to renew it, when they differ.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/command_contract.h"
#include "platform/atomic_file.h"

namespace {

constexpr const char* usage =
    "usage: velmora-command-contract OUTPUT\n"
    "       velmora-command-contract --check CHECKED OUTPUT\n";

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << usage;
    return 2;
  }
  const std::string output = argv[argc - 1];
  // The pages send the shell's own commands through the same invoke as the program's.
  std::vector<velmora::core::BoundCommand> commands;
  for (const auto& command : velmora::app::program_commands().commands()) commands.push_back(command);
  for (const auto& command : velmora::app::shell_commands().commands()) commands.push_back(command);
  auto text = velmora::core::command_contract_text(commands);
  if (!text) {
    std::cerr << "velmora-command-contract: " << text.error() << "\n";
    return 1;
  }
  if (!velmora::platform::write_file_atomic(output, *text)) {
    std::cerr << "velmora-command-contract: cannot write " << output << "\n";
    return 1;
  }
  if (!check) return 0;
  std::ifstream checked_in(argv[2], std::ios::binary);
  std::stringstream checked;
  checked << checked_in.rdbuf();
  if (checked.str() == *text) return 0;
  std::cerr << argv[2] << " does not match the command table and records (the current text is in " << output
            << "): run `make contract` and commit the file.\n";
  return 1;
}
