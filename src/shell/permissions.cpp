/*
 * A command is allowed only when the config lists it and its set names the window's label; an
 * unlisted command is refused on every window.
 */
#include "shell/shell_config.h"

namespace velmora::shell {

bool shell_command_allowed(const ShellConfig& config, const std::string& command, const std::string& label) {
  auto it = config.permissions.find(command);
  return it != config.permissions.end() && it->second.contains(label);
}

std::string shell_command_refused_text(const std::string& command, const std::string& label) {
  return command + " not allowed on window " + label;
}

}  // namespace velmora::shell
