#pragma once
// The shell's updater commands as the main page drives them: "plugin:updater|check" answers an
// available update as a handle, "plugin:updater|download_and_install" reports the download on
// a progress channel and installs, "plugin:resources|close" releases a handle.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/result.h"
#include "shell/call.h"
#include "shell/shell.h"
#include "shell/task_runtime.h"
#include "updater/updater.h"

namespace velmora::shell {

bool is_updater_command(const std::string& command);

class UpdaterCommands {
 public:
  UpdaterCommands(updater::UpdaterSettings settings, std::string current_version,
                  Result<std::filesystem::path> install_target, TaskRuntime& runtime);
  // Later progress messages of running downloads are dropped.
  ~UpdaterCommands();
  UpdaterCommands(const UpdaterCommands&) = delete;
  UpdaterCommands& operator=(const UpdaterCommands&) = delete;

  // Main thread. Network work runs on the runtime's blocking pool; the answer follows there.
  // After a successful install the program ends with exit code 0.
  void run(Shell& shell, const std::string& label, const std::string& command, const nlohmann::json& args,
           Responder responder);

 private:
  struct State;
  std::shared_ptr<State> state_;
  TaskRuntime& runtime_;
};

}  // namespace velmora::shell
