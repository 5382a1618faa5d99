#pragma once
// The fixed description of the windowed program: identity, windows, page policy and the
// shell-command permissions of each window.
#include <memory>

#include "shell/file_table.h"
#include "shell/shell_config.h"

namespace velmora::app {

inline constexpr const char* app_identifier = "com.velmora.viewer";

shell::ShellConfig app_context(std::shared_ptr<const shell::FileTable> files);

}  // namespace velmora::app
